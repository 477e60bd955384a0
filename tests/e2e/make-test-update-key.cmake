# Makes the throw-away update key of the test build (run at build time with cmake -P): a minisign key
# pair without a password in FOLDER, the public key's base64 text in FOLDER/key.pub.b64, and the
# program's key source FOLDER/update_key.cpp from TEMPLATE. MINISIGN names the minisign tool.
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${MINISIGN}" -G -W -f -p "${FOLDER}/key.pub" -s "${FOLDER}/key"
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "minisign could not make the test update key: ${failed}")
endif()
execute_process(COMMAND base64 -w 0 "${FOLDER}/key.pub" OUTPUT_VARIABLE TALLOWMERE_UPDATE_PUBKEY
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 could not encode the test update key: ${failed}")
endif()
file(WRITE "${FOLDER}/key.pub.b64" "${TALLOWMERE_UPDATE_PUBKEY}")
configure_file("${TEMPLATE}" "${FOLDER}/update_key.cpp" @ONLY)
