# Refuses any #include whose path holds "..": the layer rule rests on each
# target's include path, and a path that climbs out of its own folder goes
# round it.
#   cmake -DZRV_ROOT=DIR -DZRV_FOLDERS="record;browser;..." -P no_parent_includes.cmake
# Every .h and .cpp under the named folders of DIR is read. Each offending line
# is named as "parent include: FILE:LINE: TEXT", then their number as "parent
# includes refused: N", and any one fails the run; so does a named folder that
# is missing or holds no source, so that a moved layer is not passed over
# unread.
cmake_minimum_required(VERSION 3.25)

foreach(var ZRV_ROOT ZRV_FOLDERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "no_parent_includes.cmake: ${var} is not set")
  endif()
endforeach()

# The path between the quotes or the angle brackets, not a comment after it.
set(include_up "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")

# Source text goes to the terminal with anything but printable ASCII as "?".
function(zrv_printable out text)
  string(REGEX REPLACE "[^ -~]" "?" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(offences 0)
foreach(folder IN LISTS ZRV_FOLDERS)
  if(NOT IS_DIRECTORY "${ZRV_ROOT}/${folder}")
    message(FATAL_ERROR "no_parent_includes.cmake: no folder ${ZRV_ROOT}/${folder}")
  endif()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${ZRV_ROOT}"
       "${ZRV_ROOT}/${folder}/*.h" "${ZRV_ROOT}/${folder}/*.cpp")
  if(NOT sources)
    message(FATAL_ERROR "no_parent_includes.cmake: no .h or .cpp file under ${ZRV_ROOT}/${folder}")
  endif()
  list(SORT sources)
  foreach(source IN LISTS sources)
    # Most files hold no such line; only those that do are walked line by
    # line for the numbers (file(STRINGS) lists split at "[", so no list of
    # the whole file's lines).
    file(STRINGS "${ZRV_ROOT}/${source}" hits REGEX "${include_up}")
    if(NOT hits)
      continue()
    endif()
    file(READ "${ZRV_ROOT}/${source}" text)
    set(number 0)
    while(NOT text STREQUAL "")
      string(FIND "${text}" "\n" end)
      if(end EQUAL -1)
        set(line "${text}")
        set(text "")
      else()
        string(SUBSTRING "${text}" 0 ${end} line)
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${text}" ${end} -1 text)
      endif()
      math(EXPR number "${number} + 1")
      if(line MATCHES "${include_up}")
        string(REGEX REPLACE "\r$" "" line "${line}")
        zrv_printable(shown_source "${source}")
        zrv_printable(shown_line "${line}")
        message("parent include: ${shown_source}:${number}: ${shown_line}")
        math(EXPR offences "${offences} + 1")
      endif()
    endwhile()
  endforeach()
endforeach()

if(offences GREATER 0)
  # Said in full before the error, whose text CMake wraps.
  message("parent includes refused: ${offences}")
  message(FATAL_ERROR "#include lines reach out of their folder with \"..\"; "
          "include by the path the target's include directories give")
endif()
