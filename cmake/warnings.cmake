# Warnings for every target of ours; applied through tallowmere_warnings.
add_library(tallowmere_warnings INTERFACE)
target_compile_options(tallowmere_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(TALLOWMERE_WERROR)
  target_compile_options(tallowmere_warnings INTERFACE -Werror)
endif()

# tallowmere_library(NAME SOURCES... [LIBS ...]) : a static library of ours, included from src/.
function(tallowmere_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE tallowmere_warnings)
endfunction()

# tallowmere_layer(NAME [LIBS ...]) : the static library of one src/ folder, from every .cpp in it and
# its subfolders. Files ending in _windows.cpp belong to the Windows build and are left out here.
function(tallowmere_layer name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A layer with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  tallowmere_library(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
endfunction()
