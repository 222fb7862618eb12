# Runs one aacdec command line and checks its exit status and output.
#   CMD: the command, its words separated by ^^, EXIT: expected status (0 or nonzero),
#   EXPECT: a regular expression the combined output must match (optional),
#   OUTFILE/OUTSIZE: a file the command must write, with its size in bytes.
string(REPLACE "^^" ";" CMD "${CMD}")
execute_process(COMMAND ${CMD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(EXIT STREQUAL "nonzero")
  if(rc EQUAL 0)
    message(FATAL_ERROR "expected a failure, got status 0:\n${all}")
  endif()
elseif(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "expected status ${EXIT}, got ${rc}:\n${all}")
endif()
if(DEFINED EXPECT AND NOT all MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}':\n${all}")
endif()
if(DEFINED OUTFILE)
  file(SIZE ${OUTFILE} size)
  if(NOT size EQUAL OUTSIZE)
    message(FATAL_ERROR "${OUTFILE}: ${size} bytes, expected ${OUTSIZE}")
  endif()
endif()
message(STATUS "${all}")
