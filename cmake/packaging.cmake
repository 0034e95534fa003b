# Installing and packaging: `make install` (cmake --install), `make uninstall`
# (cmake/uninstall.cmake over the install manifest) and `make package` (a
# Debian package through CPack). What is installed is orvex and its manual
# page: the layers, the APE library and the reboot helper travel inside orvex,
# so nothing else is needed at run time.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The version the program prints in its banner is the package's version, so
# the two cannot drift apart.
file(STRINGS ${CMAKE_SOURCE_DIR}/session/stages_frame.cpp orvex_banner_version REGEX "\"Version [0-9]+\\.[0-9]+ ")
if(NOT orvex_banner_version MATCHES "Version ([0-9]+\\.[0-9]+) ")
  message(FATAL_ERROR "No \"Version n.nn\" line in session/stages_frame.cpp to name the package after")
endif()
set(ORVEX_VERSION ${CMAKE_MATCH_1})

# One component, so that a test can install into a scratch folder with
# `cmake --install --component orvex`, which keeps its own manifest
# (install_manifest_orvex.txt) and leaves the one `make uninstall` reads alone.
install(TARGETS orvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvex)
install(FILES ${CMAKE_SOURCE_DIR}/orvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT orvex)

# What the Debian package has besides (cmake/debian_files.cmake, run only
# when CPack installs): the page gzipped, /usr/share/doc/orvex/changelog.gz
# and its copyright file.
set(orvex_package_files ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-changelog.in ${orvex_package_files}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-copyright ${orvex_package_files}/copyright COPYONLY)
install(CODE "set(ORVEX_PACKAGE_FILES \"${orvex_package_files}\")\nset(ORVEX_MANDIR \"${CMAKE_INSTALL_MANDIR}\")"
  COMPONENT orvex)
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/debian_files.cmake COMPONENT orvex)
set(CPACK_CUSTOM_INSTALL_VARIABLES "ORVEX_DEBIAN_PACKAGE=1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VERSION ${ORVEX_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvex developers")
set(CPACK_PACKAGE_CONTACT "The Orvex developers <orvex@orvex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies PC Engine / TurboGrafx-16 CD-ROM game discs into image folders")
# One text: set() would join several with ";". Lines stay within 80 columns
# in the package's control file, which puts a space before each.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Orvex copies PC Engine / TurboGrafx-16 CD-ROM game discs from an optical\n"
  "drive, or from a disc image (cue sheet), into an image folder: one file\n"
  "per track (ISO data; WAV, MP3 or APE audio), a cue sheet and a TOC listing.\n"
  "It recognises the game from the disc's table of contents, reports what the\n"
  "drive can do and writes the image flavours of the PCEP and HUGO-X emulators.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The installed program carries no symbols and no debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvex.example.org/")
# Depends: the libraries orvex and every file it carries are linked against,
# as dpkg-shlibdeps finds them when the package is made
# (cmake/package_depends.cmake). CPack's own search would look at orvex alone
# and miss what the layers it writes out and loads need (libstdc++). LAME is
# loaded only for MP3 audio (dlopen), so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libmp3lame0")
get_property(orvex_resource_entries GLOBAL PROPERTY ORVEX_RESOURCE_ENTRIES)
set(orvex_linked_files "$<TARGET_FILE:orvex>")
foreach(entry IN LISTS orvex_resource_entries)
  string(REGEX REPLACE "^.*=" "" target "${entry}")
  string(APPEND orvex_linked_files ";$<TARGET_FILE:${target}>")
endforeach()
set(CPACK_ORVEX_LINKED_FILES_LIST ${CMAKE_BINARY_DIR}/package_linked_files.cmake)
file(GENERATE OUTPUT ${CPACK_ORVEX_LINKED_FILES_LIST}
  CONTENT "set(ORVEX_LINKED_FILES \"${orvex_linked_files}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_depends.cmake)

include(CPack)
