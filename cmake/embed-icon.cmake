# Compiles the program's 32-pixel icon into tallowmere_config as a generated source, from which
# load_default_window_icon decodes the default window icon. Included from src/config/CMakeLists.txt;
# the same file, run as a script (cmake -P), writes that source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
  string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
  string(STRIP "${bytes}" bytes)
  file(WRITE "${OUTPUT}" "// Generated from ${INPUT} by cmake/embed-icon.cmake.
#include \"config/window_icon.h\"

namespace tallowmere {
namespace {
constexpr std::uint8_t DEFAULT_ICON_PNG[] = {
    ${bytes}
};
}  // namespace

std::span<const std::uint8_t> default_icon_png() { return DEFAULT_ICON_PNG; }

}  // namespace tallowmere
")
  return()
endif()

find_package(ZLIB REQUIRED)
set(tallowmere_icon_png "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set(tallowmere_icon_source "${CMAKE_CURRENT_BINARY_DIR}/default_icon_data.cpp")
add_custom_command(
  OUTPUT "${tallowmere_icon_source}"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${tallowmere_icon_png}" "-DOUTPUT=${tallowmere_icon_source}" -P
          "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${tallowmere_icon_png}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Embedding the default window icon")
target_sources(tallowmere_config PRIVATE "${tallowmere_icon_source}")
target_link_libraries(tallowmere_config PUBLIC ZLIB::ZLIB)
