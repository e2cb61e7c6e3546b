# Helpers that every folder's CMakeLists.txt uses, so that folders stay a few lines each.

set(KV_ROOT ${CMAKE_SOURCE_DIR})
set_property(GLOBAL PROPERTY KV_RUNTIME_LIBS "")

# How many files of a runtime library compile as one unit (a unity build): the runtime's files include the
# same console and standard headers, which a batch parses once. 1 compiles every file alone.
set(KV_RUNTIME_UNITY_BATCH 8 CACHE STRING "Runtime files compiled together as one unit; 1 compiles each alone")

# The runtime files that compile alone in a unity build: each has file-local names (register numbers, the
# unknown-code marker, clocks, rings, small helpers) that another file of its library defines too, so a batch
# would see both, or would quietly call the other file's overload of a helper. A file that comes to clash
# joins this list; its code keeps its names.
set(KV_RUNTIME_UNITY_ALONE
    runtime/cdrom/cdrom_snapshot.cpp
    runtime/cdrom/cdrom_timing.cpp
    runtime/config/recompiler_table.cpp
    runtime/config/user_settings.cpp
    runtime/config/user_settings_writer.cpp
    runtime/config/widescreen_table.cpp
    runtime/execution/bios_module_builder.cpp
    runtime/execution/dirty_ram.cpp
    runtime/execution/dispatcher.cpp
    runtime/execution/fntrace.cpp
    runtime/execution/freeze_watchdog.cpp
    runtime/execution/host_fibers.cpp
    runtime/execution/instruction_sites.cpp
    runtime/execution/interrupt_diag.cpp
    runtime/execution/interpreter.cpp
    runtime/execution/interpreter_ws.cpp
    runtime/execution/mixed_calls.cpp
    runtime/execution/segment_miss.cpp
    runtime/execution/span_runs.cpp
    runtime/execution/traps.cpp
    runtime/execution/verified_library.cpp
    runtime/execution/vsync_shortcut.cpp
    runtime/devices/pgxp_hooks.cpp
    runtime/disc/disc_identity.cpp
    runtime/disc/disc_path.cpp
    runtime/frontend/present/mod_presentation.cpp
    runtime/frontend/pump/pause_loops.cpp
    runtime/frontend/states/savestate.cpp
    runtime/frontend/states/savestate_menu_image.cpp
    runtime/frontend/states/selfcheck.cpp
    runtime/frontend/input/host_actions.cpp
    runtime/frontend/input/stick_mapping.cpp
    runtime/gpu/gpu_primitives.cpp
    runtime/mods/feature_csv.cpp
    runtime/overlays/overlay_elf_exports.cpp
    runtime/overlays/overlay_manifest.cpp
    runtime/renderer_gl/gl_coherence.cpp
    runtime/renderer_gl/gl_postfx_preset.cpp
    runtime/renderer_gl/gl_renderer.cpp
    runtime/spu/spu.cpp
    startup/program_entry.cpp
    startup/session_disc.cpp
    startup/session_video.cpp)

# The standard headers nearly every runtime file includes, parsed once for all the runtime libraries (kv_runtime_pch,
# whose header each library reuses) and not in each unit: 12 % of their compile (the 249 units of a clean build
# 440 s of processor time without it, 387 s with it). The libraries compile with the same options, as the reuse
# asks; the TOML readers' library keeps its own header, of the TOML and formatting libraries.
set(kv_runtime_pch_anchor ${CMAKE_BINARY_DIR}/kv_runtime_pch.cpp)
file(CONFIGURE OUTPUT ${kv_runtime_pch_anchor} CONTENT "// The precompiled header's own file: it holds nothing.\n")
add_library(kv_runtime_pch OBJECT ${kv_runtime_pch_anchor})
target_precompile_headers(kv_runtime_pch PRIVATE <algorithm> <atomic> <cstdio> <cstdlib> <cstring> <filesystem>
                          <memory> <mutex> <string> <vector>)
# Full debug information but no variable tracking in the build with debug information: the locations of
# optimised locals are a sixth to a third of a runtime file's compile (the interpreter's 49 s against 34),
# while the code is the same instruction for instruction and the line tables and backtraces stay whole.
# A debugger shows such a local as optimised out; a Debug build has them all. The header and every library
# that reuses it take the same options.
set(kv_runtime_cxx_options $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo>>:-fno-var-tracking>)
target_compile_options(kv_runtime_pch PRIVATE ${kv_runtime_cxx_options})

# kv_runtime_library(<folder> [ROOMS]): the static library kv_<folder> of one runtime folder, from every .cpp in
# it; with ROOMS, from every .cpp of its sub-folders too (a folder cut into rooms by role builds one library).
function(kv_runtime_library folder)
  cmake_parse_arguments(KV "ROOMS" "" "" ${ARGN})
  set(target kv_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(KV_ROOMS)
    file(GLOB room_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
    list(APPEND sources ${room_sources})
  endif()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${sources} ${KV_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PUBLIC ${KV_ROOT}/runtime ${KV_ROOT}/runtime/include ${KV_ROOT})
  target_compile_options(${target} PRIVATE ${kv_runtime_cxx_options})
  if(NOT target STREQUAL "kv_config")
    target_precompile_headers(${target} REUSE_FROM kv_runtime_pch)
  endif()
  if(KV_RUNTIME_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_RUNTIME_UNITY_BATCH})
    foreach(file ${KV_RUNTIME_UNITY_ALONE})
      if(${KV_ROOT}/${file} IN_LIST sources)
        set_source_files_properties(${KV_ROOT}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_RUNTIME_LIBS ${target})
endfunction()

# kv_reader_code(<target> [<source>...]): code that reads the project's text formats with the TOML library,
# the whole target when no source is named. The library's templates are most of such a file's code, and the
# second level with full debug information spends half its compile on them (17 s for a mod manifest
# reader against 9 at the first level with line tables). The readers run at start-up or when a mod is
# chosen, never per frame, so the first level costs a player nothing; line tables keep the backtraces.
set(KV_READER_CXXFLAGS -O1 -g1)
function(kv_reader_code target)
  set(options "$<$<CONFIG:RelWithDebInfo>:${KV_READER_CXXFLAGS}>")
  if(ARGN)
    foreach(src ${ARGN})
      set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target} APPEND PROPERTY
                   COMPILE_OPTIONS "${options}")
    endforeach()
  else()
    target_compile_options(${target} PRIVATE "${options}")
  endif()
endfunction()

# The layers of the link, bottom up (docs/ARCHITECTURE.md draws them). Each states what it links one way:
# - kv_platform links nothing of ours;
# - the console (KV_CONSOLE_GROUP) links kv_platform alone: it reaches the services above it only through
#   the tables they fill (core/service_*.h, and the GPU's back-end table for the Vulkan one), so a test
#   of the console links it with no service. Its libraries form a DAG (a lower one reaches a higher one only
#   through a table the higher one fills; the link test holds them to it, with an empty
#   tests/layers/known_link_pairs.txt), so kv_console links them once, top down;
# - the services above the console (KV_CONSOLE_SERVICES) link kv_console: each fills its group of the
#   console's service table and reads and sets the console's state through its functions; the overlay
#   loader also hands the console's services to the code it loads. No service calls another: what one asks
#   of another goes through its table of service calls, which start-up fills;
# - the PC side (KV_PC_SIDE) links the services and kv_console. Its libraries form a DAG too: each calls
#   only those before it, and what a lower one asks of a higher one goes through a table or a record the
#   higher one hands down (start-up's orderly stop through the host services, the session's video record,
#   the front end's NetplayHost). kv_runtime, which the program links, links them once, top down.
# A new runtime folder is PC side and takes its place in KV_PC_SIDE by what it calls; the configure step
# stops on one that has none.
# The console's libraries bottom up: each calls only those before it. None links the windowing stack (SDL2,
# OpenGL): the renderer that draws on the card is PC side.
set(KV_CONSOLE_GROUP kv_core kv_disc kv_devices kv_spu kv_cdrom kv_gpu kv_renderer_sw kv_execution kv_bios
    kv_game_text)
set(KV_CONSOLE_SERVICES kv_debug kv_mods kv_framegen kv_hd_textures kv_overlays)
# The PC side's libraries bottom up: each calls only those before it. The OpenGL renderer, at the bottom,
# calls nothing above the console (the GPU's back-end table and the renderer's control tables reach it), so
# it links the console alone, and the console's test programs link it to register it as start-up does.
set(KV_PC_SIDE kv_renderer_gl kv_osd_font kv_config kv_launcher kv_netplay kv_frontend kv_launcher_ui
    kv_debug_commands kv_startup)
set(KV_PC_SIDE_ON_CONSOLE kv_renderer_gl)

function(kv_finish_runtime)
  get_property(libs GLOBAL PROPERTY KV_RUNTIME_LIBS)
  set(unplaced ${libs})
  list(REMOVE_ITEM unplaced ${KV_CONSOLE_GROUP} ${KV_CONSOLE_SERVICES} ${KV_PC_SIDE} kv_platform)
  if(unplaced)
    message(FATAL_ERROR "runtime libraries with no place in the link: ${unplaced}; add each to KV_PC_SIDE "
                        "(cmake/KvTargets.cmake) above the libraries it calls")
  endif()
  foreach(lib ${KV_CONSOLE_GROUP})
    target_link_libraries(${lib} PUBLIC kv_platform)
  endforeach()
  set(console_top_down ${KV_CONSOLE_GROUP})
  list(REVERSE console_top_down)
  add_library(kv_console INTERFACE)
  target_include_directories(kv_console INTERFACE ${KV_ROOT}/runtime ${KV_ROOT}/runtime/include ${KV_ROOT})
  target_link_libraries(kv_console INTERFACE ${console_top_down} kv_platform)
  foreach(lib ${KV_CONSOLE_SERVICES})
    target_link_libraries(${lib} PUBLIC kv_console)
  endforeach()

  foreach(lib ${KV_PC_SIDE})
    if(lib IN_LIST KV_PC_SIDE_ON_CONSOLE)
      target_link_libraries(${lib} PUBLIC kv_console)
    else()
      target_link_libraries(${lib} PUBLIC ${KV_CONSOLE_SERVICES} kv_console)
    endif()
  endforeach()
  set(pc_side_top_down ${KV_PC_SIDE})
  list(REVERSE pc_side_top_down)
  add_library(kv_runtime INTERFACE)
  target_include_directories(kv_runtime INTERFACE ${KV_ROOT}/runtime ${KV_ROOT}/runtime/include ${KV_ROOT})
  target_link_libraries(kv_runtime INTERFACE ${pc_side_top_down} ${KV_CONSOLE_SERVICES} kv_console)
endfunction()

# kv_test_code_options(<target> [UNOPTIMISED]): the tests' own code (the test programs, their support
# library) keeps full debug information but no variable tracking, which costs a third of its compile for
# the locations of optimised-out locals. With UNOPTIMISED (the test programs) it is not optimised at all
# in the optimised builds: a test file is mostly expanded assertions, which -O2 spends two fifths of its
# compile on and even the level meant for debugging (-Og) a fifth (the start-up tests' first batch 32 s
# at -Og, 26 at -O0 without its precompiled header); the work a test checks runs in the code under test,
# which keeps its options. The support library keeps -O2 too: the benchmarks run their workloads through it.
#
# The test programs' batches take line tables (-g1) in place of full debug information in the build with
# debug information: a failing test's backtrace and a profile still name its functions and lines, while the
# descriptions of the types and locals that the expanded assertions bring were a fifth of the objects' size
# and a tenth of their compile (batches of the game text's, the launcher's and start-up's tests: 22.3, 22.5
# and 23.9 s of processor time against 20.2, 21.3 and 22.3). A Debug build keeps them for a debugger.
set(KV_TEST_UNOPTIMISED_CXXFLAGS -g1)
function(kv_test_code_options target)
  cmake_parse_arguments(KV "UNOPTIMISED" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-var-tracking>)
  if(KV_UNOPTIMISED)
    target_compile_options(${target} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-O0>
                           "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo>>:${KV_TEST_UNOPTIMISED_CXXFLAGS}>")
  endif()
endfunction()

# kv_test_precompiled_header(): the test framework and the standard headers most tests include, parsed
# once for every test program (kv_test_pch, whose header the programs reuse) and not in every file:
# GoogleTest's header alone is about half of a small test file's compile.
function(kv_test_precompiled_header)
  set(anchor ${CMAKE_BINARY_DIR}/tests/kv_test_pch.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled header's own file: it holds nothing.\n")
  add_library(kv_test_pch OBJECT ${anchor})
  target_link_libraries(kv_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(kv_test_pch PRIVATE <gtest/gtest.h> <algorithm> <cstdio> <cstdlib> <cstring>
                            <filesystem> <fstream> <string> <vector>)
  kv_test_code_options(kv_test_pch UNOPTIMISED)
endfunction()

# kv_program_start(<target> [SERVICES]): the program starts as the game's start-up starts it, with the
# renderers registered with the GPU's back-end table (so it links the OpenGL renderer), execution's calls registered with the machine's table
# and the compiled BIOS and game text handed to the console (tests/support/start/). With SERVICES (a program
# that links every service, through kv_runtime) each service's table of calls into the others is filled too.
# The files are compiled once, as object libraries (kv_program_start_objects, kv_service_start_objects) whose
# objects every such program links, rather than once in each of forty programs.
set(KV_PROGRAM_START_SOURCES tests/support/start/renderers_registered.cpp tests/support/start/compiled_code.cpp
    tests/support/start/machine_hooks_registered.cpp)
set(KV_SERVICE_START_SOURCES tests/support/start/service_calls_registered.cpp)
# kv_start_objects(<name> <link> <sources>...): the object library <name> of the sources, with the include
# paths of <link>, made by the first program that asks for it.
function(kv_start_objects name link)
  if(NOT TARGET ${name})
    list(TRANSFORM ARGN PREPEND ${KV_ROOT}/)
    add_library(${name} OBJECT ${ARGN})
    target_link_libraries(${name} PRIVATE ${link})
  endif()
endfunction()
function(kv_program_start target)
  cmake_parse_arguments(KV "SERVICES" "" "" ${ARGN})
  kv_start_objects(kv_program_start_objects kv_renderer_gl ${KV_PROGRAM_START_SOURCES})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kv_program_start_objects>)
  target_link_libraries(${target} PRIVATE kv_renderer_gl)
  if(KV_SERVICES)
    kv_start_objects(kv_service_start_objects kv_runtime ${KV_SERVICE_START_SOURCES})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:kv_service_start_objects>)
  endif()
endfunction()

# How many test files of a program compile as one unit (a unity build): the test files include the same
# heavy headers (the machines, the console's), which a batch parses once, and the inline functions of those
# headers, which a batch compiles once. Eight halve the tests' compile against one file a unit, thirty-two
# take two fifths more off that; a changed test file rebuilds its batch, some thirty seconds.
# While working on one test file, a smaller batch (down to 1, every file alone) rebuilds faster.
set(KV_TEST_UNITY_BATCH 32 CACHE STRING "Test files compiled together as one unit; 1 compiles each alone")

# kv_folder_tests(<folder> [CONSOLE] [RESOURCE_LOCK <name>]): the one GoogleTest program of a folder, from
# every *_test.cpp in it, registered with CTest. With CONSOLE the program links the console's libraries
# alone (kv_console) with the renderer it registers, without the services, the front end and start-up. With RESOURCE_LOCK, CTest never runs two of its
# tests at once (for tests that share files beside their executable, such as settings.toml).
function(kv_folder_tests folder)
  cmake_parse_arguments(KV "CONSOLE" "RESOURCE_LOCK" "" ${ARGN})
  set(target ${folder}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${target} ${sources} ${KV_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(runtime kv_runtime)
  if(KV_CONSOLE)
    set(runtime kv_console)
  endif()
  target_link_libraries(${target} PRIVATE kv_test_support ${runtime} GTest::gtest GTest::gtest_main)
  if(KV_CONSOLE)
    kv_program_start(${target})
  else()
    kv_program_start(${target} SERVICES)
  endif()
  kv_start_objects(kv_test_heap_objects "" tests/support/start/test_heap.cpp tests/support/start/no_session_bus.cpp)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kv_test_heap_objects>)
  target_precompile_headers(${target} REUSE_FROM kv_test_pch)
  kv_test_code_options(${target} UNOPTIMISED)
  # A test file whose own names (the addresses and helpers of what it tests) are short names that other files
  # of its folder use too, or whose `using namespace` would reach past its end, keeps them in the namespace
  # KV_TEST_FILE: anonymous when the file compiles alone, one of its own in a batch.
  target_compile_definitions(${target} PRIVATE KV_TEST_FILE=)
  if(KV_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH}
                          UNITY_BUILD_UNIQUE_ID KV_TEST_FILE)
    # In a batch every file but the first is an included one, so the compiler warns of each test whose
    # fixture lies in an anonymous namespace, as if a header shared it: here no other unit sees either.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  if(KV_SANITIZE OR KV_TSAN)
    # Libraries that other libraries unload stay loaded, so the leak check at exit still sees their globals,
    # and ThreadSanitizer, which ends a program that unloads a library its suppressions name, runs on.
    target_sources(${target} PRIVATE ${KV_ROOT}/tests/sanitize/keep_libraries_loaded.cpp)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endif()
  add_dependencies(${target} guest_programs)
  set(lock)
  if(KV_RESOURCE_LOCK)
    # Tests that take turns are one chain as long as all of them together. Costed above the plain tests, the
    # chain starts with the suite and runs beside it; unranked, CTest left it to the end, where on two cores
    # it ran alone for more than two minutes.
    set(lock RESOURCE_LOCK ${KV_RESOURCE_LOCK} COST 100)
  endif()
  # Each test carries its folder's name as a label, so that one folder's tests can be run alone (ctest -L).
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "KV_GUEST_DIR=${KV_GUEST_DIR}" LABELS ${folder} ${lock})
endfunction()
