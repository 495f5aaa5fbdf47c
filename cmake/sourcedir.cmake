# Libraries Debian has no mingw-w64 build of are compiled into the Windows
# build from Debian's source of them.
# zrv_source_dir(VAR LIBRARY): VAR, a cache entry naming a source tree of
# LIBRARY to compile in instead of the system's library. A cross build that is
# given none fetches it with tools/debian-source LIBRARY, so that a preset or
# workflow, which cannot take -D, configures as it stands.
function(zrv_source_dir var library)
  set(${var} "" CACHE PATH "${library} source tree to compile in, instead of the system's library")
  if(NOT CMAKE_CROSSCOMPILING OR ${var})
    return()
  endif()
  find_program(ZRV_BASH bash REQUIRED)
  execute_process(COMMAND ${ZRV_BASH} ${PROJECT_SOURCE_DIR}/tools/debian-source ${library}
                  OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE fetch_status)
  if(NOT fetch_status EQUAL 0 OR NOT fetched)
    message(FATAL_ERROR "The cross build needs ${library}'s source, and tools/debian-source ${library} could not fetch it "
                        "(see above); or give one: -D${var}=DIR")
  endif()
  set(${var} "${fetched}" CACHE PATH "${library} source tree to compile in, instead of the system's library" FORCE)
endfunction()
