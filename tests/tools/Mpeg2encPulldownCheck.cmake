# Encodes 24 frames of colour bars at 24000/1001 fps with mpeg2enc's 3:2
# pulldown (-p) into STREAM, runs PROGRAM (telvarin-report) on it and checks
# that every cadence of the stream is named 3:2 pulldown and rendered with
# its fields.
execute_process(COMMAND ${Y4MCOLORBARS} -v 0 -n 24 -F 24000:1001 -S 420mpeg2
                COMMAND ${MPEG2ENC} -v 0 -f 8 -p -o ${STREAM}
                RESULTS_VARIABLE codes ERROR_VARIABLE err)
if(NOT codes STREQUAL "0;0")
  message(FATAL_ERROR "encoding failed (${codes}): ${err}")
endif()

execute_process(COMMAND ${PROGRAM} ${STREAM} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "exit code ${code}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT out MATCHES "\nCadences\n")
  message(FATAL_ERROR "no Cadences section:\n${out}")
endif()
string(REGEX MATCHALL "\n  Name: [^\n]*" names "${out}")
if(NOT names)
  message(FATAL_ERROR "no cadence named:\n${out}")
endif()
foreach(name IN LISTS names)
  if(NOT name MATCHES "^\n  Name: 3:2 pulldown phase [0-3]$")
    message(FATAL_ERROR "not named as 3:2 pulldown: ${name}\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "\n  I:(TBT|TB|BTB|BT) P:(TBT|TB|BTB|BT) ")
  message(FATAL_ERROR "no row with the pictures' fields:\n${out}")
endif()
