# What `cmake --install` puts where, and the packages CPack makes of it:
# on Linux a Debian package (`cpack -G DEB`), for Windows a zip holding
# korvane.exe beside the README and a ready-to-run example (`cpack -G ZIP`
# in the windows-x86 build). The CPack presets in CMakePresets.json run both.

include(GNUInstallDirs)

if(WIN32)
  # The zip unpacks to one folder: korvane.exe, README.txt (the README for
  # Windows users, packaging/README-windows.txt) and LICENSE.txt with CR LF
  # line ends for Notepad, and the example settings with the table they
  # name, so that starting korvane.exe in that folder writes Kunden.xml
  # there.
  foreach(korvane_text packaging/README-windows.txt:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" korvane_text_pair ${korvane_text})
    list(GET korvane_text_pair 0 korvane_text_source)
    list(GET korvane_text_pair 1 korvane_text_target)
    file(READ ${PROJECT_SOURCE_DIR}/${korvane_text_source} korvane_text_bytes)
    string(REPLACE "\r\n" "\n" korvane_text_bytes "${korvane_text_bytes}")
    string(REPLACE "\n" "\r\n" korvane_text_bytes "${korvane_text_bytes}")
    file(WRITE ${PROJECT_BINARY_DIR}/${korvane_text_target} "${korvane_text_bytes}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                           ${PROJECT_SOURCE_DIR}/${korvane_text_source})
    install(FILES ${PROJECT_BINARY_DIR}/${korvane_text_target} DESTINATION .)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/examples/korvane.ini ${PROJECT_SOURCE_DIR}/examples/Kunden.dbf
          DESTINATION .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/man/korvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/korvane.ini ${PROJECT_SOURCE_DIR}/examples/Kunden.dbf
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane developers")
set(CPACK_PACKAGE_CONTACT "Korvane developers <maintainers@users.noreply.c-seed-24a03a47.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a dBASE table into an XML document")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane is a console program that converts dBASE tables (.dbf) into XML
documents. Given tables on its command line it converts each; started
without arguments in a directory, it reads its settings from korvane.ini
there, which names the table and may choose the encoding label, a byte order
mark and the record element's name. It prints the table's version byte and
writes <table>.xml beside the table, one element per live record with one
child per field.

Field bytes are written as stored, nothing is converted between character
sets, and every line ends in CR LF: the document has the same bytes on Linux
and on Windows.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  # Debian ships manual pages and changelogs compressed; the plain install
  # keeps them as they are.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-for-debian.cmake)
endif()

# A native package: its version is the project's, its changelog
# (packaging/changelog) the project's own.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
