# Run by `cmake --install` (install(SCRIPT) in cmake/packaging.cmake); does
# its work only when CPack installs for the Debian package
# (CPACK_CUSTOM_INSTALL_VARIABLES sets ORVEX_DEBIAN_PACKAGE): the manual page
# gzipped and the package's documentation folder with its changelog and
# copyright, as Debian policy has them. `make install` installs the page as
# it is and nothing else.
if(NOT ORVEX_DEBIAN_PACKAGE)
  return()
endif()
find_program(ORVEX_GZIP gzip REQUIRED)
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(docs "${root}/share/doc/orvex")
file(MAKE_DIRECTORY "${docs}")
file(COPY_FILE "${ORVEX_PACKAGE_FILES}/changelog" "${docs}/changelog")
file(COPY_FILE "${ORVEX_PACKAGE_FILES}/copyright" "${docs}/copyright")
# -n: no name or time in the header, so the package's bytes depend on the sources alone.
foreach(file "${root}/${ORVEX_MANDIR}/man1/orvex.1" "${docs}/changelog")
  execute_process(COMMAND ${ORVEX_GZIP} -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed (${status})")
  endif()
endforeach()
file(CHMOD "${docs}/copyright" "${docs}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
