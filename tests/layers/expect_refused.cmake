# Runs the parent-include check over a fixture tree and passes only when the
# check fails naming exactly the expected places, so that a check which can no
# longer fail, or fails for another reason, shows up as a failing test.
#   cmake -DZRV_CHECK=no_parent_includes.cmake -DZRV_ROOT=DIR -DZRV_FOLDERS=...
#         -DZRV_EXPECT="FILE:LINE;..." -P expect_refused.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} "-DZRV_ROOT=${ZRV_ROOT}" "-DZRV_FOLDERS=${ZRV_FOLDERS}" -P "${ZRV_CHECK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with parent includes")
endif()
string(REGEX MATCHALL "parent include: [^\n:]*:[0-9]+:" named "${output}")
list(TRANSFORM named REPLACE "^parent include: (.*):$" "\\1")
set(expected ${ZRV_EXPECT})
list(SORT named)
list(SORT expected)
if(NOT named STREQUAL expected)
  message(FATAL_ERROR "the check named [${named}], not [${expected}]")
endif()
# The refusal itself, not some other failure after the lines were named.
list(LENGTH expected count)
if(NOT output MATCHES "\nparent includes refused: ${count}\n")
  message(FATAL_ERROR "the check did not end on refusing ${count} lines")
endif()
