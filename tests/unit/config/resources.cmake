# Compiles the Windows resource script with the MinGW-w64 resource compiler and reads the result back.
find_program(TALLOWMERE_WINDRES x86_64-w64-mingw32-windres)
if(NOT TALLOWMERE_WINDRES)
  # A missing tool fails the suite instead of leaving the test out.
  set(missing "x86_64-w64-mingw32-windres not found (package binutils-mingw-w64-x86-64)")
  message(WARNING "${missing}: the Windows resource test fails")
  add_test(NAME WindowsResources.ResourceCompilerMissing COMMAND sh -c "echo '${missing}' >&2; exit 1")
  return()
endif()

include("${PROJECT_SOURCE_DIR}/cmake/windows-resources.cmake")
tallowmere_resource_version_header("${CMAKE_CURRENT_BINARY_DIR}/include")
set(rc_dir "${PROJECT_SOURCE_DIR}/resources/windows")

# No MinGW C compiler is needed: the host compiler preprocesses the script.
set(res_file "${CMAKE_CURRENT_BINARY_DIR}/tallowmere.res")
add_custom_command(
  OUTPUT "${res_file}"
  COMMAND "${TALLOWMERE_WINDRES}" "--preprocessor=${CMAKE_C_COMPILER}" --preprocessor-arg=-E
          --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED "--include-dir=${CMAKE_CURRENT_BINARY_DIR}/include"
          --input "${rc_dir}/tallowmere.rc" --input-format=rc --output "${res_file}" --output-format=res
  DEPENDS "${rc_dir}/tallowmere.rc" "${rc_dir}/tallowmere.manifest" "${PROJECT_SOURCE_DIR}/icons/icon.ico"
          "${CMAKE_CURRENT_BINARY_DIR}/include/version.h"
  COMMENT "Compiling the Windows resources")
add_custom_target(tallowmere_windows_resources DEPENDS "${res_file}")

tallowmere_test(windows_resources_test SOURCES windows_resources_test.cpp)
add_dependencies(windows_resources_test tallowmere_windows_resources)
target_compile_definitions(windows_resources_test PRIVATE TALLOWMERE_RES_FILE="${res_file}")
