# Runs cmake/check_include_graph.cmake over one small tree per case and
# compares what it decides with what the folder graph says.
#   -DCHECK=<the check script> -DWORK=<folder for the trees>
cmake_minimum_required(VERSION 3.25)

set(failures "")

# Makes a tree of the files given as path=content pairs (content with \n for
# line breaks), runs the check over it and compares: "pass", or "fail" with
# every text that must appear in its message.
function(check_case name expected)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(entry ${ARGN})
    if(entry MATCHES "^([^=]+)=(.*)$")
      string(REPLACE "\\n" "\n" content "${CMAKE_MATCH_2}")
      file(WRITE ${root}/${CMAKE_MATCH_1} "${content}\n")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DSTAMP=${root}/checked -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problem "")
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0 OR NOT EXISTS ${root}/checked)
      set(problem "refused: ${err}")
    endif()
  else()
    if(result EQUAL 0 OR EXISTS ${root}/checked)
      set(problem "taken, though it reaches the wrong way")
    endif()
    # The message is reflowed by CMake; its file:line lines are kept whole.
    string(REGEX REPLACE "[ \n]+" " " flat "${err}")
    list(REMOVE_AT expected 0)
    foreach(text ${expected})
      string(FIND "${flat}" "${text}" at)
      if(at EQUAL -1)
        string(APPEND problem " missing \"${text}\" in: ${err}")
      endif()
    endforeach()
  endif()
  if(NOT problem STREQUAL "")
    set(failures "${failures}\n${name}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

# Down the graph, in every spelling the tree allows.
check_case(SessionUsesEveryFolderBelow pass
  "session/stage.cpp=#include \"session/stage.h\"\\n#include \"output/naming.h\"\\n#include \"disc/toc.h\"\\n#include \"scsi/transport.h\"\\n#include \"frame/console.h\"\\n#include \"platform/files.h\"\\n#include \"aspi/abi.h\"")
check_case(DiscUsesScsi pass "disc/toc.cpp=  #  include \"scsi/mmc_commands.h\"")
check_case(SystemHeaderNamedLikeAFolder pass "aspi/sg/sg_layer.cpp=#include <scsi/sg.h>\\n#include \"aspi/abi.h\"")
check_case(FileBesideTheIncludingFile pass "disc/signatures.cpp=#include \"table.inc\"" "disc/table.inc=")
check_case(OutputLoadsTheApeLibraryThroughItsInterface pass "output/ape.cpp=#include \"ape/mac_api.h\"")
check_case(ApeSharesTheImageFileOpen pass "ape/file_writer.cpp=#include \"platform/image_file.h\"")
check_case(OutputEncodesThroughLame pass "output/mp3.cpp=#include \"lame/lame_enc.h\"\n#include \"lame/be_config.h\"")
check_case(LameLoadsThroughPlatform pass "lame/lame_library.cpp=#include \"lame/lame_library.h\"\n#include \"platform/dynlib.h\"")
check_case(DemoDiscMakerUsesTheVirtualDrive pass "tools/demo_disc/make.cpp=#include \"aspi/virtual/disc_image.h\"")
check_case(TestCodeIncludesAnything pass "tests/x/t.cpp=#include \"session/settings.h\"\\n#include \"aspi/virtual/drive.h\"")

# Up the graph, or sideways into a layer, a library or test code.
check_case(PlatformReportsThroughFrame "fail;platform/files.cpp:2: #include \"frame/console.h\";platform/ may not include frame/"
  "platform/files.cpp=#include \"platform/files.h\"\\n#include \"frame/console.h\"")
check_case(OutputReadsTheSessionSettings "fail;output/naming.cpp:1: #include \"session/settings.h\";output/ may not include session/"
  "output/naming.cpp=#include \"session/settings.h\"")
check_case(DiscRenamesTheImage "fail;disc/track_plan.h:3:;disc/ may not include output/"
  "disc/track_plan.h=#pragma once\\n\\n    #   include \"output/naming.h\"")
check_case(AngleBracketsReachTheTreeToo "fail;scsi/x.cpp:1: #include <session/session.h>;scsi/ may not include session/"
  "scsi/x.cpp=#include <session/session.h>" "session/session.h=")
check_case(ProgramIncludesALayer "fail;scsi/transport.cpp:1:;scsi/ may not include aspi/virtual/"
  "scsi/transport.cpp=#include \"aspi/virtual/drive.h\"")
check_case(LayerIncludesTheProgram "fail;aspi/virtual/drive.cpp:1:;aspi/virtual/ may not include scsi/"
  "aspi/virtual/drive.cpp=#include \"scsi/transport.h\"")
check_case(OutputIncludesTheApeInternals "fail;output/ape.cpp:1:;output/ may not include ape/"
  "output/ape.cpp=#include \"ape/file_writer.h\"")
check_case(ApeIncludesMoreOfPlatform "fail;ape/api.cpp:1:;ape/ may not include platform/"
  "ape/api.cpp=#include \"platform/files.h\"")
check_case(ProgramIncludesTestCode "fail;frame/text.cpp:1:;frame/ may not include tests/"
  "frame/text.cpp=#include \"tests/support/stdio_capture.h\"")
check_case(AFolderOutsideTheGraph "fail;output/flac.cpp:1:;the folder flac/ has no place in the folder graph"
  "output/flac.cpp=#include \"flac/loader.h\"" "flac/loader.h=")
check_case(LameReachesTheRip "fail;lame/lame_streams.cpp:2:;lame/ may not include frame/"
  "lame/lame_streams.cpp=#include \"platform/dynlib.h\"\n#include \"frame/console.h\"")
check_case(DiscUsesLame "fail;disc/toc.cpp:1:;disc/ may not include lame/"
  "disc/toc.cpp=#include \"lame/lame_enc.h\"")
check_case(SessionGoesPastOutputToLame "fail;session/stage.cpp:1:;session/ may not include lame/"
  "session/stage.cpp=#include \"lame/lame_enc.h\"")
check_case(EveryWrongIncludeIsNamed "fail;platform/a.cpp:1:;platform/a.cpp:3:;frame/b.cpp:2:"
  "platform/a.cpp=#include \"frame/x.h\"\\n#include \"platform/y.h\"\\n#include \"disc/z.h\""
  "frame/b.cpp=#include \"frame/x.h\"\\n#include \"scsi/q.h\"")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "Include check cases that went wrong:${failures}")
endif()
message(STATUS "every include check case decided as the folder graph says")
