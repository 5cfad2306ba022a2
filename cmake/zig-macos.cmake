# The Mac builds, cross-compiled with Zig 0.11.0 (cmake/install_zig.sh): its
# `zig cc` and `zig c++` are clang with macOS's C library headers and a
# Mach-O linker of Zig's own, so no Apple SDK is needed. One build folder per
# processor:
#
#   cmake -S . -B build-macos-aarch64-macos -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake \
#         -DPITBOARD_MACOS_TARGET=aarch64-macos -DPITBOARD_ZIG=$(cmake/install_zig.sh)
#
# Nothing built this way runs here: the program and the tests are compiled
# and linked, and no test is registered with CTest.

set(PITBOARD_MACOS_TARGET x86_64-macos CACHE STRING
    "Zig's target: x86_64-macos (Intel Macs) or aarch64-macos (Apple silicon)")
find_program(PITBOARD_ZIG zig DOC "The zig program (cmake/install_zig.sh prints where it put it)")
if(NOT PITBOARD_ZIG)
  message(FATAL_ERROR "No zig: pass -DPITBOARD_ZIG=$(cmake/install_zig.sh)")
endif()
# The checks that CMake compiles on the way read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PITBOARD_MACOS_TARGET PITBOARD_ZIG)

set(CMAKE_SYSTEM_NAME Darwin)
if(PITBOARD_MACOS_TARGET STREQUAL "x86_64-macos")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
elseif(PITBOARD_MACOS_TARGET STREQUAL "aarch64-macos")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
else()
  message(FATAL_ERROR "PITBOARD_MACOS_TARGET is x86_64-macos or aarch64-macos, not ${PITBOARD_MACOS_TARGET}")
endif()

# C for GoogleTest's project, C++ for the rest.
set(CMAKE_C_COMPILER ${PITBOARD_ZIG} cc -target ${PITBOARD_MACOS_TARGET})
set(CMAKE_CXX_COMPILER ${PITBOARD_ZIG} c++ -target ${PITBOARD_MACOS_TARGET})
# CMake takes the archiver as one program; LLVM's writes the Mach-O symbol
# table that the linker reads (Debian's llvm-14).
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
# CMake's rules for Apple systems want it, though nothing here installs.
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-14 llvm-install-name-tool REQUIRED)
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-macos-rules.cmake)

# Libraries and packages of the target only: the host's (SDL2, GoogleTest)
# are built for Linux. The build uses none of the Mac's, so they are looked
# for only in a folder of its own that holds nothing (and need not exist);
# programs such as Python are the host's.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_BINARY_DIR}/macos-libraries)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Release build's programs are stripped as they are linked, as cpack strips
# the other packages' programs: the objects' symbol table names the folders
# of the machine that built them. The linker signs what it wrote (Apple
# silicon runs nothing unsigned), which a strip afterwards would undo.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
