# The static libraries of src/, one per folder.

# A platform file carries its platform in its name: "_linux", "_gtk" and "_glib" files belong to the
# Linux build, "_windows" files to the Windows build. Each build leaves out the other's files.
if(WIN32)
  set(TALLOWMERE_FOREIGN_SUFFIXES linux gtk glib)
else()
  set(TALLOWMERE_FOREIGN_SUFFIXES windows)
endif()

# tallowmere_library(NAME SOURCES... [LIBS ...]) : a static library of ours.
function(tallowmere_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE tallowmere_warnings)
endfunction()

# tallowmere_layer(NAME [SKIP subfolder...] [LIBS ...]) : the static library of one src/ folder, from
# every .cpp in it and its subfolders that belongs to this build's platform; main.cpp and
# window_part.cpp are the entries of the program's two files, the launcher and its window part, and a
# SKIP subfolder builds something of its own.
function(tallowmere_layer name)
  cmake_parse_arguments(ARG "" "" "LIBS;SKIP" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(suffix ${TALLOWMERE_FOREIGN_SUFFIXES})
    list(FILTER sources EXCLUDE REGEX "_${suffix}\\.cpp$")
  endforeach()
  foreach(folder ${ARG_SKIP})
    list(FILTER sources EXCLUDE REGEX "/${folder}/")
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/(main|window_part)\\.cpp$")
  tallowmere_library(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
endfunction()
