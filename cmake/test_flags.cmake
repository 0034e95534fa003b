# Flags for the code of the tests, in the folder that includes this file and
# the folders below it. Test sources are most of what a build compiles, and
# compiling them at the program's -O2 -g cost three times as much for no
# gain: their own code runs little (the program, the layers and the encoders
# they drive are built as for users). Line tables (-g1) still give a failing
# test's stack its file and line; -Og keeps the plain build's test programs
# quick to run.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG")
set(CMAKE_C_FLAGS_DEBUG "-O0 -g1")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")
