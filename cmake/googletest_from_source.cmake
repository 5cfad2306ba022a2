# GoogleTest for a cross build: find_package(GTest) would find the host's,
# built for Linux, so it is built here for the target from the sources that
# Debian's googletest package ships.

set(PITBOARD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
if(NOT EXISTS ${PITBOARD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${PITBOARD_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${PITBOARD_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(library gtest gtest_main gmock gmock_main)
  # The project's warning options (and -Werror) are for its own code.
  set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS "")
  # GoogleTest's own lists name some of them this way already.
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
