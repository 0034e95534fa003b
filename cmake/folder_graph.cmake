# The folders of the source tree and which of them each may include. Read by
# the build (the program's libraries and their link order) and by
# check_include_graph.cmake, which the build runs over every source file.

# The program's folders from the bottom up, each one static library linked to
# the one before it: a folder is used only by the folders after it. A folder
# may include its own headers, those of the folders before it and the
# headers at the top of aspi/ (the layer interface every part shares), never
# a folder after it.
set(ORVEX_PROGRAM_FOLDERS platform frame scsi disc output session)

# Every checked folder, with the folders (or single files) its sources may
# include besides their own. "aspi" stands for the headers at the top of
# aspi/ only; its subfolders are layers of their own.
set(ORVEX_INCLUDE_RULES
  "aspi:"
  # The device-command layers are libraries of their own, loaded by path:
  # they share the layer interface and nothing of the program.
  "aspi/virtual:aspi"
  "aspi/sg:aspi"
  # LAME's encoder interface sits beside the chain: output/ uses it, and it
  # loads the system's LAME and patches the finished file through platform/
  # alone, so nothing of the rip can reach into it or it into the rip.
  "lame:platform"
  # The APE encoder library opens the image's files as the program does.
  "ape:platform/image_file.h"
  "reboot:"
  "tools/demo_disc:aspi,aspi/virtual"
)
set(orvex_below aspi)
foreach(folder ${ORVEX_PROGRAM_FOLDERS})
  set(allowed "${orvex_below}")
  # output/ loads the APE encoder library through its published interface
  # and encodes MP3 through lame/.
  if(folder STREQUAL "output")
    string(APPEND allowed ",ape/mac_api.h,lame")
  endif()
  list(APPEND ORVEX_INCLUDE_RULES "${folder}:${allowed}")
  string(APPEND orvex_below ",${folder}")
endforeach()
unset(orvex_below)

# Folders of test and measuring code: they may include anything, and nothing
# of the program or the layers may include them.
set(ORVEX_UNCHECKED_FOLDERS tests fuzz bench)
