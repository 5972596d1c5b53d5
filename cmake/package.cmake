# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`):
# the programs, their manual pages, the documents and the example, laid out
# as Debian's policy wants them (gzipped manual pages and changelog, a
# machine-readable copyright file, stripped binaries).
include(GNUInstallDirs)

find_program(ORVIK_GZIP gzip REQUIRED)

# Each file compressed as Debian compresses it: best, without name or time.
set(ORVIK_GZIPPED "")
function(orvik_gzip source target)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${target}
    COMMAND ${ORVIK_GZIP} -9nc ${source} > ${PROJECT_BINARY_DIR}/${target}
    DEPENDS ${source} VERBATIM)
  set(ORVIK_GZIPPED ${ORVIK_GZIPPED} ${PROJECT_BINARY_DIR}/${target} PARENT_SCOPE)
endfunction()
orvik_gzip(${PROJECT_SOURCE_DIR}/docs/orvik.1 orvik.1.gz)
orvik_gzip(${PROJECT_SOURCE_DIR}/docs/orvik-lsp.1 orvik-lsp.1.gz)
orvik_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog.Debian.gz)
add_custom_target(orvik_gzipped ALL DEPENDS ${ORVIK_GZIPPED})

install(TARGETS orvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/orvik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET orvik-lsp)
  install(TARGETS orvik-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/orvik-lsp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# A stripped installation (the package's) also loses the sections that only
# the build needs, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program orvik orvik-lsp)
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
          --remove-section=.note --strip-unneeded \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
  ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told to leave out, with the reasons (docs/files.md).
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME orvik)
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/language.md
  ${PROJECT_SOURCE_DIR}/docs/messages.md
  ${PROJECT_SOURCE_DIR}/docs/files.md
  ${PROJECT_SOURCE_DIR}/docs/formats.md
  ${PROJECT_SOURCE_DIR}/docs/editors.md
  ${PROJECT_SOURCE_DIR}/docs/lsp.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The pictures that README and editors.md show.
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/img/playground.png
  ${PROJECT_SOURCE_DIR}/docs/img/editors-highlighting.png
  ${PROJECT_SOURCE_DIR}/docs/img/editors-diagnostic.png
  ${PROJECT_SOURCE_DIR}/docs/img/editors-vim.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/img)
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
file name. A language server for editors comes with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A Debian revision of its own: the package is made from the upstream sources
# by this file, and its changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The C++ runtime is linked in: the package needs only what dpkg-shlibdeps
# finds (the C library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
