# The Windows build: the Win32 platform layer and the portable pieces of the other layers that its calls
# need, with their tests, run under Wine. There is no window shell for Windows yet (its web view has no
# SDK or runtime here), so no program is made; GTK, WebKit, libsoup, libarchive, brotli and ICU, which have
# no mingw-w64 build in Debian, are not needed.
find_package(Threads REQUIRED)

set(src "${PROJECT_SOURCE_DIR}/src")
tallowmere_library(tallowmere_base SOURCES "${src}/base/utf8.cpp" "${src}/base/fail_fast.cpp")
# Every portable file of the platform layer and its "_windows" files.
add_subdirectory(src/platform)
# The default window icon, read from the program's icon resource.
tallowmere_library(tallowmere_config
                   SOURCES "${src}/config/icon_pixels.cpp" "${src}/config/window_icon_windows.cpp"
                   LIBS tallowmere_base gdi32 user32)
# Where the viewer's interpreter is sought.
tallowmere_library(tallowmere_viewer SOURCES "${src}/viewer/engine_python.cpp"
                   LIBS tallowmere_platform tallowmere_base)

# nlohmann-json is header-only, but its headers sit in /usr/include beside the Linux C library's, which
# must not reach the Windows compiler: the build sees them through a folder that holds nothing else.
find_path(TALLOWMERE_NLOHMANN_JSON_FOLDER nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(header_only "${PROJECT_BINARY_DIR}/header-only")
file(MAKE_DIRECTORY "${header_only}")
file(CREATE_LINK "${TALLOWMERE_NLOHMANN_JSON_FOLDER}/nlohmann" "${header_only}/nlohmann" SYMBOLIC)
add_library(tallowmere_nlohmann_json INTERFACE)
target_include_directories(tallowmere_nlohmann_json SYSTEM INTERFACE "${header_only}")
# The installer's command lines.
tallowmere_library(tallowmere_update SOURCES "${src}/update/installer_command_line.cpp"
                   LIBS tallowmere_platform tallowmere_base tallowmere_nlohmann_json)

if(TALLOWMERE_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
