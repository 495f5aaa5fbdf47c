# Runs zrvtool in an empty directory and checks its exit status and, when
# given, a pattern its standard output or standard error must match.
#   cmake -DTOOL=... [-DEMULATOR=a|b] -DDIR=... -DARGS=a|b|c -DSTATUS=n [-DSTDIN=file] [-DSTDOUT=re] [-DSTDERR=re] -P runtool.cmake
# EMULATOR: the command line that runs the built programs, wine's for a Windows build.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(input)
if(DEFINED STDIN)
  set(input INPUT_FILE "${STDIN}")
endif()
execute_process(COMMAND ${emulator} "${TOOL}" ${args} WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status ${input}
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "zrvtool ${args}: exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "zrvtool ${args}: standard output does not match ${STDOUT}:\n${out}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "zrvtool ${args}: standard error does not match ${STDERR}:\n${err}")
endif()
