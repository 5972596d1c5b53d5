# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`):
# the program, its manual page, the documents and the example.
include(GNUInstallDirs)

install(TARGETS orvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orvik-lsp)
  install(TARGETS orvik-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/orvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/language.md
  ${PROJECT_SOURCE_DIR}/docs/messages.md
  ${PROJECT_SOURCE_DIR}/docs/files.md
  ${PROJECT_SOURCE_DIR}/docs/formats.md
  ${PROJECT_SOURCE_DIR}/docs/editors.md
  ${PROJECT_SOURCE_DIR}/docs/lsp.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/blink.mac ${PROJECT_SOURCE_DIR}/examples/mem.org
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_VERSION 0.01)
set(CPACK_PACKAGE_CONTACT "ORVIK maintainers <orvik@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "two-pass cross assembler for a small processor with 16-bit word memory")
set(CPACK_PACKAGE_DESCRIPTION
  "ORVIK assembles a source file into object code, a list file, a memory image\n\
for $readmemh and a filled block-RAM template, and on request memory files\n\
for FPGA tools (MIF, COE, Intel HEX, Logisim) and a symbol file. It holds a\n\
dialogue when run without arguments and serves build scripts when run with a\n\
file name.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C++ runtime is linked in: the package needs only what dpkg-shlibdeps
# finds (the C library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
