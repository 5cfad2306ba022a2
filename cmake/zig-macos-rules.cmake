# Read after CMake's rules for clang on Apple systems (named as
# CMAKE_USER_MAKE_RULES_OVERRIDE by zig-macos.cmake). CMake asks the linker
# for a verbose report (-Wl,-v) to learn the compiler's implicit libraries
# and folders; Zig's linker refuses that option, the compiler's -v is enough.
set(CMAKE_C_VERBOSE_FLAG "-v")
set(CMAKE_CXX_VERBOSE_FLAG "-v")
