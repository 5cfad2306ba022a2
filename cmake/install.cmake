# What `cmake --install BUILD --prefix P` puts where:
#   POSIX:   P/bin/pitboard, P/share/man/man1/pitboard.1 and
#            P/share/doc/pitboard/ with README.md and LICENSE
#   Windows: P/pitboard.exe, P/README.txt (a short text for Windows users,
#            packaging/windows/README.txt), P/MANUAL.txt (README.md) and
#            P/LICENSE.txt, the texts with CR LF line ends so that every
#            Windows editor shows their lines
# With PITBOARD_PACKAGE_LAYOUT (the packages' builds, cmake/packaging.cmake)
# the texts lie as a Debian package must hold them: the manual page
# compressed, the licence as share/doc/pitboard/copyright, the changelog
# compressed beside it, and lintian's notes on the package (which cpack
# leaves out of the tarball, packaging/staged_package.cmake, as it
# compresses the README of the Debian package).

include(GNUInstallDirs)
# The project's one address, set here alone: the packages' maintainer
# (cmake/packaging.cmake) and the signature of the changelog they carry.
set(PITBOARD_PACKAGE_CONTACT "The pitboard authors <pitboard@example.org>"
    CACHE STRING "The packages' maintainer and the changelog's signature, as \"Name <address>\"")
option(PITBOARD_PACKAGE_LAYOUT "Install the texts as the packages hold them (manual page and changelog compressed, the licence as the copyright file)" OFF)

# A copy of a text file with CR LF line ends, made anew whenever the file changes.
function(pitboard_copy_with_crlf source copy)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${copy}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# A copy compressed as Debian wants it: the most compression, no name or time stamp.
function(pitboard_gzip source compressed)
  find_program(PITBOARD_GZIP gzip REQUIRED)
  execute_process(COMMAND "${PITBOARD_GZIP}" -9 -n -c "${source}"
                  OUTPUT_FILE "${compressed}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(WIN32)
  install(TARGETS pitboard RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                 ${PROJECT_BINARY_DIR}/doc/README-windows.txt @ONLY)
  pitboard_copy_with_crlf(${PROJECT_BINARY_DIR}/doc/README-windows.txt ${PROJECT_BINARY_DIR}/doc/README.txt)
  pitboard_copy_with_crlf(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/MANUAL.txt)
  pitboard_copy_with_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/doc/LICENSE.txt)
  install(FILES ${PROJECT_BINARY_DIR}/doc/README.txt ${PROJECT_BINARY_DIR}/doc/MANUAL.txt
                ${PROJECT_BINARY_DIR}/doc/LICENSE.txt DESTINATION .)
else()
  install(TARGETS pitboard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page takes the version and the documentation folder from here,
  # and names the readme where the install puts it: the Debian package holds
  # it compressed (packaging/staged_package.cmake), the tarball as it is.
  if(PITBOARD_PACKAGE_LAYOUT)
    set(PITBOARD_README_PAGE "${CMAKE_INSTALL_FULL_DOCDIR}/README.md.gz")
    set(PITBOARD_README_NOTE " (in the tarball, README.md as it is, in share/doc/pitboard)")
  else()
    set(PITBOARD_README_PAGE "${CMAKE_INSTALL_FULL_DOCDIR}/README.md")
    set(PITBOARD_README_NOTE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/doc/pitboard.1.in ${PROJECT_BINARY_DIR}/doc/pitboard.1 @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  if(PITBOARD_PACKAGE_LAYOUT)
    # The newest entry of the changelog is the release the packages carry.
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest_entry LIMIT_COUNT 1)
    if(NOT newest_entry MATCHES "^pitboard \\(${PROJECT_VERSION}\\) ")
      message(FATAL_ERROR "packaging/changelog begins with \"${newest_entry}\"; the packages of "
                          "version ${PROJECT_VERSION} need an entry for it on top")
    endif()
    pitboard_gzip(${PROJECT_BINARY_DIR}/doc/pitboard.1 ${PROJECT_BINARY_DIR}/doc/pitboard.1.gz)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
    pitboard_gzip(${PROJECT_BINARY_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/doc/pitboard.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME pitboard)
  else()
    install(FILES ${PROJECT_BINARY_DIR}/doc/pitboard.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()
