# The packages, made by `cpack` in a build folder from the install rules
# (cmake/install.cmake):
#   Linux:   pitboard_<version>_<arch>.deb and pitboard-<version>-linux-<cpu>.tar.gz
#   Windows: pitboard-<version>-windows-x86_64.zip
# `make package` and `make windows-package` configure the Release builds they
# come from, with PITBOARD_PACKAGE_LAYOUT and, on Linux, PITBOARD_SOUND=ON;
# cpack strips the program as it installs it.

# The program loads its sound libraries when it plays rather than linking
# them, so the Debian package recommends them instead of depending on them:
# ALSA's or PulseAudio's client library (either plays the beep; ALSA's comes
# first for a machine with neither, which has no sound server either), and
# suggests SDL2's, used only where SDL_AUDIODRIVER asks for it.
set(PITBOARD_SOUND_DEBIAN_PACKAGES "libasound2 | libpulse0" CACHE STRING "Debian's packages of the sound libraries the program loads")
set(PITBOARD_SDL2_DEBIAN_PACKAGE libsdl2-2.0-0 CACHE STRING "Debian's package of SDL2's runtime library")

set(CPACK_PACKAGE_NAME pitboard)
set(CPACK_PACKAGE_VENDOR "The pitboard authors")
set(CPACK_PACKAGE_CONTACT "${PITBOARD_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the fastest lap on top of a racing simulation's track records")
# One paragraph, its lines as the package's control file shows them.
set(CPACK_PACKAGE_DESCRIPTION [[
pitboard keeps the track records of an old DOS racing simulation tidy.
Run from the simulation's installation folder, it visits the sixteen track
folders, picks the fastest of the three names and lap times that each
record file holds and puts it on the file's first two lines, leaving the
other lines as they were. It shows its coloured 80x25 text screen in any
terminal and ends with a short beep. The pair that stood on the first two
lines is replaced; a record file is replaced only once its new contents are
complete on the disk, so that none is left half written.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_VERBATIM_VARIABLES TRUE)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(AMD64|amd64|x86_64)$")
  set(pitboard_cpu x86_64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" pitboard_cpu)
endif()

if(WIN32)
  # pitboard.exe's version resource and manifest (packaging/windows/).
  enable_language(RC)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE PITBOARD_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pitboard.manifest
                 ${PROJECT_BINARY_DIR}/windows/pitboard.manifest @ONLY)
  set(PITBOARD_MANIFEST ${PROJECT_BINARY_DIR}/windows/pitboard.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pitboard.rc.in ${PROJECT_BINARY_DIR}/windows/pitboard.rc @ONLY)
  target_sources(pitboard PRIVATE ${PROJECT_BINARY_DIR}/windows/pitboard.rc)

  # The zip's files lie at its top, as the folder a user unpacks it into holds them.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pitboard-${PROJECT_VERSION}-windows-${pitboard_cpu})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" pitboard_system)
  set(CPACK_PACKAGE_FILE_NAME pitboard-${PROJECT_VERSION}-${pitboard_system}-${pitboard_cpu})
  set(CPACK_GENERATOR TGZ)

  # The Debian package needs dpkg-dev (dpkg-shlibdeps names the libraries'
  # packages where the program is built for this system's glibc).
  find_program(PITBOARD_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PITBOARD_DPKG_SHLIBDEPS)
    list(APPEND CPACK_GENERATOR DEB)
  else()
    message(STATUS "No dpkg-shlibdeps (Debian's dpkg-dev): cpack makes no Debian package")
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(PITBOARD_GLIBC_MINIMUM)
    # Built for an older glibc than the building system's
    # (cmake/zig-linux.cmake): the program links the C library alone, and
    # every build checks that it needs no symbol version above the one the
    # packages state.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${PITBOARD_GLIBC_MINIMUM})")
    find_program(PITBOARD_OBJDUMP objdump REQUIRED)
    add_custom_target(pitboard_glibc_version_check ALL
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_glibc_version.sh ${PITBOARD_OBJDUMP}
              $<TARGET_FILE:pitboard> ${PITBOARD_GLIBC_MINIMUM}
      DEPENDS pitboard VERBATIM)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # dpkg-shlibdeps names the package of every library the program links;
  # one loaded at run time it cannot see.
  if(PITBOARD_SOUND_OUTPUT STREQUAL "PulseAudio or ALSA")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${PITBOARD_SOUND_DEBIAN_PACKAGES}")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS ${PITBOARD_SDL2_DEBIAN_PACKAGE})
  endif()
endif()

if(PITBOARD_PACKAGE_LAYOUT AND NOT WIN32)
  # The Debian package's own conventions, applied to it alone as cpack packs it.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staged_package.cmake)
  set(CPACK_PITBOARD_GZIP ${PITBOARD_GZIP})
endif()

include(CPack)
