# tallowmere_resource_version_header(FOLDER) : makes FOLDER/version.h, from which the Windows resource
# script (resources/windows) takes the product name and the version numbers, out of the top-level
# TALLOWMERE_PRODUCT_NAME and TALLOWMERE_VERSION.
function(tallowmere_resource_version_header folder)
  if(NOT TALLOWMERE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "TALLOWMERE_VERSION is not major.minor.patch: ${TALLOWMERE_VERSION}")
  endif()
  set(TALLOWMERE_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
  configure_file("${PROJECT_SOURCE_DIR}/resources/windows/version.h.in" "${folder}/version.h" @ONLY)
endfunction()
