#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere {

// The interpreter that starts the engine's viewer: TALLOWMERE_VIEW_PYTHON when it is set, UTF-8 and not
// empty (used unchanged), else the first of the engine's interpreters under home that exists, else none.
std::optional<std::string> find_engine_python(const std::optional<std::filesystem::path>& home);

// The same with the variable's value given (nullopt when it is not set).
std::optional<std::string> find_engine_python(const std::optional<std::string_view>& view_python,
                                              const std::optional<std::filesystem::path>& home);

}  // namespace tallowmere
