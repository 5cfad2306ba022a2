# The Linux release builds, compiled with Zig 0.11.0 (cmake/install_zig.sh)
# against the oldest C library they are to run on: `zig c++ -target
# x86_64-linux-gnu.2.17` links against glibc 2.17's symbol versions whatever
# glibc the building system has, and links LLVM's C++ runtime in, so the
# program needs glibc 2.17 or later and nothing else.
#
#   cmake -S . -B build-package -DCMAKE_TOOLCHAIN_FILE=cmake/zig-linux.cmake \
#         -DPITBOARD_ZIG=$(cmake/install_zig.sh)
#
# The build runs where it is made: it is built for the processor of the
# building system, so CMake does not take it for a cross build.

set(PITBOARD_GLIBC_MINIMUM 2.17 CACHE STRING "The oldest glibc the program is built to run on")
find_program(PITBOARD_ZIG zig DOC "The zig program (cmake/install_zig.sh prints where it put it)")
if(NOT PITBOARD_ZIG)
  message(FATAL_ERROR "No zig: pass -DPITBOARD_ZIG=$(cmake/install_zig.sh)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PITBOARD_ZIG PITBOARD_GLIBC_MINIMUM)

cmake_host_system_information(RESULT pitboard_host_cpu QUERY OS_PLATFORM)
set(pitboard_zig_target ${pitboard_host_cpu}-linux-gnu.${PITBOARD_GLIBC_MINIMUM})
set(CMAKE_C_COMPILER ${PITBOARD_ZIG} cc -target ${pitboard_zig_target})
set(CMAKE_CXX_COMPILER ${PITBOARD_ZIG} c++ -target ${pitboard_zig_target})
