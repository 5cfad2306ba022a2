# The Windows build, cross-compiled with mingw-w64 (Debian's
# g++-mingw-w64-x86-64-posix: its POSIX thread model is what std::thread needs)
# and run under Wine where CMake or CTest runs one of its programs.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PITBOARD_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PITBOARD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PITBOARD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PITBOARD_MINGW_TRIPLET}-windres)

# Libraries and packages of the target only (the host's GoogleTest and SDL2
# are built for Linux); programs such as Python are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${PITBOARD_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One pitboard.exe with no DLL beside it: the C++ run-time, libgcc and
# winpthread linked in; only the system's own DLLs are left to load.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine, in a prefix of the build folder's own, quiet, with no display needed
# by console programs.
find_program(PITBOARD_WINE NAMES wine64 wine)
if(PITBOARD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      ${PITBOARD_WINE})
endif()
# The unit tests are listed when CTest runs them, not at build time, so
# building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
