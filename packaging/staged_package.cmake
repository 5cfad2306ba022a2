# Run by cpack in the staging folder of each package, once the install rules
# have filled it and before it is packed (CPACK_PRE_BUILD_SCRIPTS): what
# Debian's conventions alone ask for is done here, for the Debian package
# only, rather than in the install rules that every package shares.
#   DEB:    README.md compressed, as Debian's policy asks of documentation
#           larger than 4 kB (the changelog and manual page are already)
#   others: no lintian overrides, which only Debian's lintian reads

set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" staged "${staged}")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(readme "${staged}/share/doc/pitboard/README.md")
  execute_process(COMMAND "${CPACK_PITBOARD_GZIP}" -9 -n "${readme}" COMMAND_ERROR_IS_FATAL ANY)
else()
  file(REMOVE_RECURSE "${staged}/share/lintian")
endif()
