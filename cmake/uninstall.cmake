# Removes what the last `make install` of a build folder put in place: the
# files its install manifest lists (paths below the prefix, without the
# staging folder), each below the staging folder (DESTDIR) that install
# recorded beside the manifest.
#   cmake -DMANIFEST=<build>/install_manifest.txt -DDESTDIR_RECORD=<build>/install_destdir.txt -P cmake/uninstall.cmake
# Only the files listed are removed; the folders they were in stay.
if(NOT DEFINED MANIFEST OR NOT DEFINED DESTDIR_RECORD)
  message(FATAL_ERROR "Give the install manifest and the staging folder's record: -DMANIFEST=... -DDESTDIR_RECORD=...")
endif()
if(NOT EXISTS "${MANIFEST}" OR NOT EXISTS "${DESTDIR_RECORD}")
  message(FATAL_ERROR "${MANIFEST} or ${DESTDIR_RECORD} does not exist: nothing has been installed from this "
                      "build folder with make install")
endif()
file(STRINGS "${DESTDIR_RECORD}" destdir LIMIT_COUNT 1)
file(STRINGS "${MANIFEST}" installed)
foreach(listed IN LISTS installed)
  set(path "${destdir}${listed}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      message(FATAL_ERROR "${path} is a folder now, not the file that was installed; left in place")
    endif()
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Already gone: ${path}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}" "${DESTDIR_RECORD}")
