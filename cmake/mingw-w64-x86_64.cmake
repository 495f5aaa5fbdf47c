# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix thread model)
# and runs what it builds, tests included, under wine:
#   cmake -S . -B build-windows-core -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZRV_BUILD_GUI=OFF -DZRV_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime (libgcc, libstdc++, winpthread) goes into each executable, so
# they run under wine or on a bare Windows without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and other programs the build runs go through wine, headless and quiet,
# in a prefix of the build's own that is set up once before any test (see
# ZRV_WINEPREFIX in tests/).
find_program(ZRV_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(ZRV_WINE)
  set(ZRV_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/winerun" "${ZRV_WINEPREFIX}" "${ZRV_WINE}")
endif()
