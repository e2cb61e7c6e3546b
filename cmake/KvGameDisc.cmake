# The test disc of the project's own boot program: an ISO-9660 image as a CUE sheet and one raw BIN,
# written by game_text/test_disc.py from the boot program's EXE and the data files it loads.

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(KV_GAME_DISC_TOOL ${CMAKE_SOURCE_DIR}/game_text/test_disc.py)

# kv_game_disc(<name> BOOT <disc name> EXE <file> [FILES <disc path>=<host path>...]
#              [XA_FILES <disc path>=<host path>...] [DIRECTORIES <disc paths>...] [PICTURE_REFERENCE]
#              [DEPENDS <targets>...])
# <name>.cue and <name>.bin in the folder <name> of the current build folder: SYSTEM.CNF and the EXE as
# <disc name> in the root, each FILES entry at its disc path, each XA_FILES entry (raw XA sectors) as a
# file of Form 2 sectors, each directory given. Their paths go to
# <name>_CUE and <name>_BIN; the target <name>_disc (part of ALL) writes them after the DEPENDS targets.
# PICTURE_REFERENCE writes picture 0 as the presenter shows it beside them, <name>_PICTURE_REFERENCE.
function(kv_game_disc name)
  cmake_parse_arguments(D "PICTURE_REFERENCE" "BOOT;EXE" "FILES;XA_FILES;DIRECTORIES;DEPENDS" ${ARGN})
  if(NOT D_BOOT OR NOT D_EXE)
    message(FATAL_ERROR "kv_game_disc(${name}): BOOT and EXE are required")
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(cue ${work}/${name}.cue)
  set(bin ${work}/${name}.bin)
  set(args --cue ${cue} --bin ${bin} --boot ${D_BOOT}=${D_EXE})
  set(inputs ${D_EXE})
  foreach(kind FILES XA_FILES)
    foreach(entry ${D_${kind}})
      if(NOT entry MATCHES "^[^=]+=.+$")
        message(FATAL_ERROR "kv_game_disc(${name}): ${kind} entry \"${entry}\" is not <disc path>=<host path>")
      endif()
      string(REGEX REPLACE "^[^=]+=" "" host "${entry}")
      if(kind STREQUAL "FILES")
        list(APPEND args --file ${entry})
      else()
        list(APPEND args --xa ${entry})
      endif()
      list(APPEND inputs ${host})
    endforeach()
  endforeach()
  foreach(dir ${D_DIRECTORIES})
    list(APPEND args --directory ${dir})
  endforeach()
  set(outputs ${cue} ${bin})
  if(D_PICTURE_REFERENCE)
    set(reference ${work}/picture_0.argb)
    list(APPEND args --picture-reference ${reference})
    list(APPEND outputs ${reference})
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/game_text/pictures.py ${CMAKE_SOURCE_DIR}/game_text/image_files.py)
    set(${name}_PICTURE_REFERENCE ${reference} PARENT_SCOPE)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 ${Python3_EXECUTABLE} ${KV_GAME_DISC_TOOL} ${args}
    DEPENDS ${inputs} ${KV_GAME_DISC_TOOL} ${KV_KIVREL_SOURCES} ${D_DEPENDS}
    COMMENT "game_text: write the test disc ${name}" VERBATIM)
  add_custom_target(${name}_disc ALL DEPENDS ${outputs})
  set(${name}_CUE ${cue} PARENT_SCOPE)
  set(${name}_BIN ${bin} PARENT_SCOPE)
endfunction()

set(KV_ENTRY_TABLES_TOOL ${CMAKE_SOURCE_DIR}/game_text/entry_tables.py)

# kv_entry_tables(<name> [DATA <host files>...] [STREAMS <host files>...] [XA] [DEPENDS <targets>...])
# The boot program's three entry-table files in the folder <name> of the current build folder: the data
# table with the DATA items after it, the stream table and the file of the STREAMS items. <name>_FILES
# gets their FILES entries for kv_game_disc, under the names the boot program's path texts give, and the
# target <name>_tables writes them. With XA the STREAMS are raw XA sectors and the stream file goes to
# <name>_XA_FILES instead, for kv_game_disc's XA_FILES.
function(kv_entry_tables name)
  cmake_parse_arguments(T "XA" "" "DATA;STREAMS;DEPENDS" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(data_table ${work}/DATA.BIN)
  set(stream_table ${work}/XA.TBL)
  set(stream_file ${work}/XA.BIN)
  set(args --data-table ${data_table} --stream-table ${stream_table} --stream-file ${stream_file})
  foreach(item ${T_DATA})
    list(APPEND args --data ${item})
  endforeach()
  foreach(item ${T_STREAMS})
    list(APPEND args --stream ${item})
  endforeach()
  if(T_XA)
    list(APPEND args --xa)
  endif()
  add_custom_command(OUTPUT ${data_table} ${stream_table} ${stream_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 ${Python3_EXECUTABLE} ${KV_ENTRY_TABLES_TOOL} ${args}
    DEPENDS ${T_DATA} ${T_STREAMS} ${KV_ENTRY_TABLES_TOOL} ${KV_KIVREL_SOURCES} ${T_DEPENDS}
    COMMENT "game_text: write the entry tables ${name}" VERBATIM)
  add_custom_target(${name}_tables DEPENDS ${data_table} ${stream_table} ${stream_file})
  if(T_XA)
    set(${name}_FILES DATA.BIN=${data_table} XA.TBL=${stream_table} PARENT_SCOPE)
    set(${name}_XA_FILES XA.BIN=${stream_file} PARENT_SCOPE)
  else()
    set(${name}_FILES DATA.BIN=${data_table} XA.TBL=${stream_table} XA.BIN=${stream_file} PARENT_SCOPE)
    set(${name}_XA_FILES "" PARENT_SCOPE)
  endif()
endfunction()
