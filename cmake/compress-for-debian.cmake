# Run by CPack on the staged files before it builds a package: compresses
# every manual page and the changelog with `gzip -9n`, as Debian expects
# them (korvane.1.gz, changelog.gz; -n leaves the name and time out, so the
# same file always gives the same bytes).

find_program(KORVANE_GZIP gzip REQUIRED)
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged_files)
  if(file MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$" OR file MATCHES "/share/doc/[^/]+/changelog$")
    execute_process(COMMAND ${KORVANE_GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
