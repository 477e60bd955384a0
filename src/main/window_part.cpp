// The window part's one exported function; see window_part.h.
#include "main/window_part.h"

#include <type_traits>
#include <utility>

#include "main/app_main.h"

extern "C" [[noreturn]] void tallowmere_window_part_main(std::optional<tallowmere::SingleInstance>* guard) {
  tallowmere::run_program(std::move(*guard));
}

static_assert(std::is_same_v<decltype(&tallowmere_window_part_main), tallowmere::WindowPartEntry>);
