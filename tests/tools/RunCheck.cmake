# Runs PROGRAM with ARGUMENTS (a ;-list) and checks its exit code and its
# standard output: EXPECTED_STDOUT is "empty", "text" (not empty) or "json"
# (parsed by python3 -m json.tool).
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL EXPECTED_CODE)
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECTED_CODE}\nstdout: ${out}\nstderr: ${err}")
endif()
if(EXPECTED_STDOUT STREQUAL "empty")
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "stdout not empty: ${out}")
  endif()
  if(err STREQUAL "")
    message(FATAL_ERROR "no message on stderr")
  endif()
elseif(EXPECTED_STDOUT STREQUAL "text")
  if(out STREQUAL "")
    message(FATAL_ERROR "stdout empty; stderr: ${err}")
  endif()
elseif(EXPECTED_STDOUT STREQUAL "json")
  execute_process(COMMAND ${PROGRAM} ${ARGUMENTS} COMMAND python3 -m json.tool
                  RESULTS_VARIABLE codes OUTPUT_QUIET ERROR_VARIABLE jsonErr)
  if(NOT codes STREQUAL "${EXPECTED_CODE};0")
    message(FATAL_ERROR "JSON check failed (${codes}): ${jsonErr}\n${out}")
  endif()
else()
  message(FATAL_ERROR "unknown EXPECTED_STDOUT ${EXPECTED_STDOUT}")
endif()
