# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it makes the Debian
# package: sets its Depends from dpkg-shlibdeps over orvex and the files orvex
# carries, listed by the build in CPACK_ORVEX_LINKED_FILES_LIST.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_ORVEX_LINKED_FILES_LIST})
find_program(ORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT ORVEX_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) is needed to find the package's dependencies")
endif()
# dpkg-shlibdeps wants a debian/control of a source package to read.
set(work ${CPACK_PACKAGE_DIRECTORY}/_shlibdeps)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/debian/control
  "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
set(arguments "")
foreach(file IN LISTS ORVEX_LINKED_FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is not built: build everything before the package")
  endif()
  list(APPEND arguments "-e${file}")
endforeach()
execute_process(COMMAND ${ORVEX_DPKG_SHLIBDEPS} -O ${arguments}
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE status OUTPUT_VARIABLE found ERROR_VARIABLE complaints)
if(NOT status EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${complaints}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
file(REMOVE_RECURSE ${work})
