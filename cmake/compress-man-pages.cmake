# Run by CPack on the staged files before it builds a package: compresses
# every manual page with `gzip -9n`, as Debian expects them (korvane.1.gz;
# -n leaves the name and time out, so the same page gives the same bytes).

find_program(KORVANE_GZIP gzip REQUIRED)
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(page IN LISTS staged_files)
  if(page MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$")
    execute_process(COMMAND ${KORVANE_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
