# Warnings for every target of ours; applied through tallowmere_warnings.
add_library(tallowmere_warnings INTERFACE)
target_compile_options(tallowmere_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(TALLOWMERE_WERROR)
  target_compile_options(tallowmere_warnings INTERFACE -Werror)
endif()
