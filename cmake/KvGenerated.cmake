# Generated code is built from its inputs in every build: the code generator runs on a guest image with
# its entry list and writes C++ into the build folder, which is compiled into a static library. Nothing
# it writes is committed.

find_package(Python3 COMPONENTS Interpreter REQUIRED)
file(GLOB KV_KIVREL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kivrel/*.py ${CMAKE_SOURCE_DIR}/kivrel/kvgen/*.py)

# kv_generate(<name> IMAGE <file> FORM bios|game|overlay [BASE <address>] [FORMAT auto|flat|exe|bios]
#             [ENTRIES <file>] [SYMBOLS <file>] [NAMESPACE <ns>] [PARTS <n>] [HOT <file> [COLD_PARTS <n>]]
#             [DEPENDS <targets>...] [LOCKSTEP] SOURCES <variable>)
# LOCKSTEP builds the module with the lockstep recorder's leader hooks, for lockstep tests only.
# HOT is the module's hot list (kivrel/kvgen/hot.py): the functions it names go to the PARTS, the others
# to COLD_PARTS parts of their own (<name>_cold<i>.cpp), which kv_compile_on_contract compiles more cheaply.
# The rule that runs the generator; <variable> receives the C++ files it writes into the folder <name>
# of the current build folder (which holds <name>_decls.h, and in the overlay form <name>.ranges).
function(kv_generate name)
  cmake_parse_arguments(G "LOCKSTEP" "IMAGE;FORM;BASE;FORMAT;ENTRIES;SYMBOLS;NAMESPACE;PARTS;HOT;COLD_PARTS;SOURCES"
                        "DEPENDS" ${ARGN})
  if(NOT G_IMAGE OR NOT G_FORM OR NOT G_SOURCES)
    message(FATAL_ERROR "kv_generate(${name}): IMAGE, FORM and SOURCES are required")
  endif()
  if(NOT G_ENTRIES AND NOT G_SYMBOLS)
    message(FATAL_ERROR "kv_generate(${name}): give ENTRIES or SYMBOLS")
  endif()
  if(NOT G_PARTS)
    set(G_PARTS 1)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(outputs ${out}/${name}_decls.h)
  math(EXPR last "${G_PARTS} - 1")
  foreach(i RANGE ${last})
    list(APPEND outputs ${out}/${name}_part${i}.cpp)
  endforeach()
  if(G_HOT)
    if(NOT G_COLD_PARTS)
      set(G_COLD_PARTS 1)
    endif()
    math(EXPR last "${G_COLD_PARTS} - 1")
    foreach(i RANGE ${last})
      list(APPEND outputs ${out}/${name}_cold${i}.cpp)
    endforeach()
  elseif(G_COLD_PARTS)
    message(FATAL_ERROR "kv_generate(${name}): COLD_PARTS needs a HOT list")
  endif()
  list(APPEND outputs ${out}/${name}_tables.cpp)
  set(extra_outputs)
  if(G_FORM STREQUAL "overlay")
    set(extra_outputs ${out}/${name}.ranges)
  endif()

  set(args compile --image ${G_IMAGE} --form ${G_FORM} --out ${out} --name ${name} --parts ${G_PARTS} --quiet)
  set(inputs ${G_IMAGE})
  if(G_LOCKSTEP)
    list(APPEND args --lockstep-hooks)
  endif()
  foreach(opt BASE FORMAT NAMESPACE)
    if(G_${opt})
      string(TOLOWER ${opt} flag)
      list(APPEND args --${flag} ${G_${opt}})
    endif()
  endforeach()
  if(G_HOT)
    list(APPEND args --hot ${G_HOT} --cold-parts ${G_COLD_PARTS})
    list(APPEND inputs ${G_HOT})
  endif()
  foreach(opt ENTRIES SYMBOLS)
    if(G_${opt})
      string(TOLOWER ${opt} flag)
      list(APPEND args --${flag} ${G_${opt}})
      list(APPEND inputs ${G_${opt}})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${outputs} ${extra_outputs}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/kivrel/kivrel_cli.py ${args}
    DEPENDS ${KV_KIVREL_SOURCES} ${inputs} ${G_DEPENDS}
    COMMENT "kivrel: generate ${name} (${G_FORM} form)" VERBATIM)
  set(${G_SOURCES} ${outputs} PARENT_SCOPE)
endfunction()

# kv_compile_on_contract(<target> <folder>): generated sources compile against the contract alone, with
# runtime/include/ and the folder the generator wrote as their whole include path. The target links
# nothing, so that no header of another runtime folder can creep in through a linked target.
#
# Generated code is compiled by the rules of its kind, not the runtime's: its functions run to thousands of
# blocks. Tracking variables for full debug information costs a quarter of the compile there, while a
# backtrace into it needs only the functions and their lines, which -g1 keeps. And the inliner, asked to
# weigh every call to a function not declared inline, spends a fifth of the compile to find none worth
# taking: the contract's helpers are declared inline and are inlined all the same. Neither changes the
# code generated.
#
# Late RTL passes cost more there than they bring. Cross-jumping compares the thousands of exit and
# slow-path tails for common ends, in the CFG cleanups and the register-life updates after each merge;
# CSE follows every jump of a block end and runs again, and the second scheduling pass and the peephole
# pass walk every function once more. Without them the parts that hold the largest functions compile in a
# ninth to an eighth less time (the others in a few per cent less), and the code runs no more host
# instructions per guest instruction, a little fewer. The tails left unmerged make the code a little
# larger, each with its own source line.
#
# In the build with debug information (the one the project builds and measures) generated code takes the
# first optimisation level and, of the passes the second adds, the ones the codegen benchmark's modules need
# to run no more host instructions per guest instruction than at the second level (codegen_callgrind.sh):
# strict aliasing; value ranges, jump threading, partial redundancy elimination and global CSE, which carry
# what one block knows into the next; the second level's block order; the expensive CSE and combine work;
# saving registers around calls and the callees' register use; removing redundant extensions; merging
# adjacent stores; sibling calls. The rest of the second level finds nothing in this code and costs about a
# twentieth of its compile.
set(KV_GENERATED_CXXFLAGS -O1 -fstrict-aliasing -ftree-vrp -fthread-jumps -ftree-pre -fgcse
    -freorder-blocks-algorithm=stc -fexpensive-optimizations -fcaller-saves -fipa-ra -free -fstore-merging
    -foptimize-sibling-calls)
#
# A module generated with a hot list holds the functions a profile did not see run hot in its cold parts
# (<name>_cold<i>.cpp): start-up paths, error reports and whatever a run never reaches, about four fifths of
# the game text's code and two thirds of the BIOS's. They take the level meant for debugging, which compiles
# them in half the time, and the generator writes them with only the general copy of each block (no quiet
# copies, kivrel/kvgen/emit.py), which takes more than half off that again (the thirteen cold parts of the
# game text and the BIOS: 167 s of processor time with their quiet copies, 74 s without). The hot functions
# ran 99.95 % of the generated code's host instructions in the profile, so the rest running slower does not
# show: the boot benchmarks' whole runs took 0.005 % more host instructions under callgrind at the cheaper
# level. The level is set on each source, after the target's options.
set(KV_GENERATED_COLD_CXXFLAGS -Og)
#
# The modules the tests generate from their own guest programs are there to show what the generated code
# does, not how fast: every part of them takes the cold level, which compiles them in under half the time
# (a part of the CPU-operations module 6 s against 2.3). The modules the program and the benchmarks run
# keep the levels above, and so does a tests' module that a benchmark measures: one generated while
# KV_GENERATED_MEASURED is set.
function(kv_compile_on_contract target folder)
  target_include_directories(${target} PRIVATE ${KV_ROOT}/runtime/include ${folder})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1> -fno-inline-small-functions
                         -fno-inline-functions -fno-crossjumping -fno-cse-follow-jumps -fno-rerun-cse-after-loop
                         -fno-schedule-insns2 -fno-peephole2)
  set(test_module OFF)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${KV_ROOT}/tests/" at)
  if(at EQUAL 0 AND NOT KV_GENERATED_MEASURED)
    set(test_module ON)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    if(test_module OR src MATCHES "_cold[0-9]+\\.cpp$")
      set(level ${KV_GENERATED_COLD_CXXFLAGS})
    else()
      set(level ${KV_GENERATED_CXXFLAGS})
    endif()
    set_property(SOURCE ${src} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                 "$<$<CONFIG:RelWithDebInfo>:${level}>")
  endforeach()
endfunction()

# kv_generated_objects(<name> <sources>...)
# The object library <name>_objects of the C++ that kv_generate(<name>) wrote, compiled on the contract.
function(kv_generated_objects name)
  add_library(${name}_objects OBJECT ${ARGN})
  kv_compile_on_contract(${name}_objects ${CMAKE_CURRENT_BINARY_DIR}/${name})
endfunction()

# kv_generated_module(<name> ...the arguments of kv_generate but SOURCES...)
# The static library <name> of the module's objects (kv_generated_objects), linked against the runtime.
# Its functions and tables live in <ns> when a namespace is given (so that several modules can share one
# program), else at global scope.
function(kv_generated_module name)
  kv_generate(${name} ${ARGN} SOURCES sources)
  kv_generated_objects(${name} ${sources})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${name})
  target_link_libraries(${name} PUBLIC kv_runtime)
endfunction()

# kv_overlay_module(<name> ...the arguments of kv_generate but FORM and SOURCES...)
# An overlay module as the runtime loads it: the generator's overlay form compiled into the shared object
# <name>.so, which links nothing of the runtime, with its range manifest <name>.ranges beside the
# generated sources (the property KV_MANIFEST of the target).
function(kv_overlay_module name)
  kv_generate(${name} ${ARGN} FORM overlay SOURCES sources)
  add_library(${name} MODULE ${sources})
  kv_compile_on_contract(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        KV_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${name}/${name}.ranges)
endfunction()
