# A configure of the project with KV_GAME_TEXT_EXE naming a boot program's EXE: the game text is generated
# from that file, the program's target psx-runtime exists and the name file names the program; a
# KV_GAME_TEXT_EXE naming no file stops the configure with its reason.
# cmake -DSOURCE=<tree> -DEXE=<boot EXE> -DWORK=<empty folder> -P game_text_exe_configure.cmake
file(REMOVE_RECURSE ${WORK})
# The copy keeps the configure from reading the build's own EXE, so the generated rule can only name it.
file(MAKE_DIRECTORY ${WORK}/given)
file(COPY_FILE ${EXE} ${WORK}/given/USER_000.01)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja
                        -DKV_GAME_TEXT_EXE=${WORK}/given/USER_000.01
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the configure with KV_GAME_TEXT_EXE failed (${rc}):\n${err}")
endif()
file(READ ${WORK}/build/build.ninja ninja)
string(FIND "${ninja}" "--image ${WORK}/given/USER_000.01" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the game text is not generated from ${WORK}/given/USER_000.01")
endif()
string(FIND "${ninja}" "build psx-runtime:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no target psx-runtime")
endif()
file(STRINGS ${WORK}/build/kivrel_exe_name-psx-runtime.txt name LIMIT_COUNT 1)
if(NOT name STREQUAL "Kelvarion")
  message(FATAL_ERROR "the name file's first line is '${name}', not 'Kelvarion'")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/missing -G Ninja
                        -DKV_GAME_TEXT_EXE=${WORK}/given/NOT_THERE
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# CMake wraps a message's lines.
string(REGEX REPLACE "[ \n]+" " " err "${err}")
string(FIND "${err}" "KV_GAME_TEXT_EXE names ${WORK}/given/NOT_THERE, which is not there" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "a missing KV_GAME_TEXT_EXE did not stop the configure with its reason (${rc}):\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
