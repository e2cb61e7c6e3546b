# The libFuzzer programs of the fuzz targets, for scripts/fuzz.sh: each target's harness and the sources of
# the parsers it drives are compiled by clang with coverage, ASan and UBSan; everything else they call comes
# from the runtime libraries of this build, so the parsers run against the real runtime. They are built on
# demand (the fuzz_targets target), not with the rest of the build: the suite runs the same harnesses over
# their corpora in its own build (fuzz_replay), and these compiles of the runtime's code a second time were
# a sixth of a clean build.

# A finding's report needs the functions and lines of its stack, which line tables alone give: full debug
# information would add about a sixth to these compiles.
set(kv_fuzz_flags -std=c++20 -gline-tables-only -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -I${KV_ROOT}/runtime -I${KV_ROOT}/runtime/include -I${KV_ROOT} -I${KV_ROOT}/tests)
# The files that own the window include SDL by its own folder's name (<SDL.h>), and Dear ImGui likewise.
find_package(SDL2 REQUIRED)
foreach(dir ${SDL2_INCLUDE_DIRS} ${KV_IMGUI_INCLUDE_DIRS})
  list(APPEND kv_fuzz_flags -I${dir})
endforeach()

# The link: the runtime libraries as one group (the copies the fuzz objects replace are never pulled in),
# the tests' support library for the targets that boot a console, and what those libraries link. The
# libraries come without their debug information, copies of their own in this folder: linked whole, it was
# five sixths of each program (some 100 MB, and 70 programs), while a finding's report needs the lines of
# the harness and the parsers, which the fuzz objects carry; the libraries' frames keep their functions'
# names.
get_property(kv_fuzz_libs GLOBAL PROPERTY KV_RUNTIME_LIBS)
set(kv_fuzz_link -Wl$<COMMA>--start-group)
set(kv_fuzz_stripped_libs)
foreach(lib kv_test_support ${kv_fuzz_libs})
  set(stripped ${CMAKE_CURRENT_BINARY_DIR}/libraries/lib${lib}.a)
  add_custom_command(OUTPUT ${stripped}
    COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${lib}> ${stripped}
    DEPENDS ${lib}
    COMMENT "fuzz: ${lib} without its debug information" VERBATIM)
  list(APPEND kv_fuzz_stripped_libs ${stripped})
  list(APPEND kv_fuzz_link ${stripped})
endforeach()
list(APPEND kv_fuzz_link -Wl$<COMMA>--end-group $<TARGET_FILE:GTest::gtest> -limgui -lstb -lwebp -lxxhash -lz -lzstd -llzma -lFLAC -lfmt -lcrypto
     -lSDL2 -lOpenGL -lGLX -lfreetype
     -lpthread -ldl)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz_link.rsp CONTENT "$<JOIN:${kv_fuzz_link},\n>\n")

# The linker the rest of the build uses (LLVM's, when it is there).
set(kv_fuzz_linker)
if(KV_HAVE_LLD)
  set(kv_fuzz_linker -fuse-ld=lld)
endif()

# The TOML library is most of the compile of a source that includes it, and the objects below that do
# take it from one precompiled header (with the objects' own options, as clang requires), its headers
# parsed and its templates instantiated once. Which sources include it is read when the build is
# configured; a source that came to include it later still compiles, only without it. The header's code
# is generated once too, into an object of its own (-fpch-codegen) that every target with such an object
# links, and that object alone is optimised: the objects themselves are compiled unoptimised (the
# library's templates were two thirds of their compile at -O1, and with its code in the one object each
# takes a second), while the library run unoptimised made the TOML targets the slowest of those that boot
# no console (a mod manifest 100 runs a second, three times as many with it optimised). Those inline
# functions include some of the standard library's that only the library itself may call (std::filesystem's
# internals): the links of those targets drop what nothing calls (--gc-sections), which takes them out.
# GNU ld reports them even then, so without LLVM's linker each object keeps the library's code, unoptimised.
# kv_fuzz_pch(<pch> <header> <what> <flags>...): the rule that precompiles <header> into <pch> with the
# options of the objects that take it.
function(kv_fuzz_pch pch header what)
  add_custom_command(OUTPUT ${pch}
    COMMAND ${KV_CLANGXX} ${ARGN} -fsanitize=fuzzer-no-link -fpch-instantiate-templates -MD -MF ${pch}.d
            -x c++-header ${header} -o ${pch}
    DEPENDS ${header} DEPFILE ${pch}.d
    COMMENT "fuzz: precompiling ${what}" VERBATIM)
endfunction()
string(REPLACE "-O1" "-O0" kv_fuzz_toml_flags "${kv_fuzz_flags}")
set(kv_fuzz_toml_pch ${CMAKE_CURRENT_BINARY_DIR}/fuzz_toml_pch.h.pch)
set(kv_fuzz_toml_code)
set(kv_fuzz_pch_codegen)
if(KV_HAVE_LLD)
  set(kv_fuzz_toml_code ${CMAKE_CURRENT_BINARY_DIR}/fuzz_toml_pch.o)
  set(kv_fuzz_pch_codegen -fpch-codegen)
endif()
kv_fuzz_pch(${kv_fuzz_toml_pch} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_toml_pch.h "the TOML headers" ${kv_fuzz_toml_flags}
            ${kv_fuzz_pch_codegen})
if(kv_fuzz_toml_code)
  set(kv_fuzz_code_flags ${kv_fuzz_flags})
  list(FILTER kv_fuzz_code_flags EXCLUDE REGEX "^-(I|std=)")
  add_custom_command(OUTPUT ${kv_fuzz_toml_code}
    COMMAND ${KV_CLANGXX} ${kv_fuzz_code_flags} -fsanitize=fuzzer-no-link -ffunction-sections -fdata-sections
            -c ${kv_fuzz_toml_pch} -o ${kv_fuzz_toml_code}
    DEPENDS ${kv_fuzz_toml_pch}
    COMMENT "fuzz: compiling the TOML headers' code" VERBATIM)
endif()
set_property(GLOBAL PROPERTY KV_FUZZ_TOML_OBJECTS "")

# Every other fuzz object of the runtime's code and every harness parses the standard library's headers
# first; those are parsed once as well, into a precompiled header of their own with the objects' options
# (a third of such a compile). The header is written here, in the build folder. The sources of this
# folder (the image decoder) are left out of it: they choose what a header is compiled under.
set(kv_fuzz_std_headers algorithm atomic cctype cerrno cmath cstdarg cstdint cstdio cstdlib cstring exception
    filesystem fstream functional map memory mutex new set sstream string string_view system_error unordered_map
    utility vector)
list(TRANSFORM kv_fuzz_std_headers PREPEND "#include <")
list(TRANSFORM kv_fuzz_std_headers APPEND ">")
list(JOIN kv_fuzz_std_headers "\n" kv_fuzz_std_text)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz_std_pch.h
     CONTENT "// The standard headers the fuzz objects parse first (tests/fuzz/CMakeLists.txt).
#pragma once

${kv_fuzz_std_text}
")
set(kv_fuzz_std_pch ${CMAKE_CURRENT_BINARY_DIR}/fuzz_std_pch.h.pch)
kv_fuzz_pch(${kv_fuzz_std_pch} ${CMAKE_CURRENT_BINARY_DIR}/fuzz_std_pch.h "the standard headers" ${kv_fuzz_flags})

set_property(GLOBAL PROPERTY KV_FUZZ_OBJECTS "")
# kv_fuzz_reads_toml(<file> <out_var>): whether the source includes the TOML library's headers.
function(kv_fuzz_reads_toml file out_var)
  file(STRINGS ${file} toml_includes REGEX "^#include [<\"](toml\\.hpp|config/toml_read\\.h)[>\"]")
  if(toml_includes)
    set(${out_var} ON PARENT_SCOPE)
  else()
    set(${out_var} OFF PARENT_SCOPE)
  endif()
endfunction()
# The object of one runtime source built for fuzzing, or of one batch of the libraries' sources
# (kv_fuzz_library_batches, whose file lies in this build folder); each is compiled once whatever uses it.
function(kv_fuzz_object src out_var)
  if(IS_ABSOLUTE ${src})
    get_filename_component(name ${src} NAME)
    set(file ${src})
    get_property(toml_includes GLOBAL PROPERTY KV_FUZZ_TOML_BATCH_${name})
  else()
    string(REPLACE "/" "_" name ${src})
    set(file ${KV_ROOT}/${src})
    kv_fuzz_reads_toml(${file} toml_includes)
  endif()
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/objects/${name}.o)
  get_property(made GLOBAL PROPERTY KV_FUZZ_OBJECTS)
  if(NOT obj IN_LIST made)
    set(pch_file)
    set(pch)
    set(flags ${kv_fuzz_flags})
    if(toml_includes)
      set(pch_file ${kv_fuzz_toml_pch})
      set(pch -include-pch ${pch_file})
      set(flags ${kv_fuzz_toml_flags})
      set_property(GLOBAL APPEND PROPERTY KV_FUZZ_TOML_OBJECTS ${obj})
    elseif(NOT src MATCHES "^tests/fuzz/")
      set(pch_file ${kv_fuzz_std_pch})
      set(pch -include-pch ${pch_file})
    endif()
    # The depfile brings in every header the source includes, so a changed record rebuilds the object.
    add_custom_command(OUTPUT ${obj}
      COMMAND ${KV_CLANGXX} ${flags} -fsanitize=fuzzer-no-link ${pch} -MD -MF ${obj}.d -c ${file} -o ${obj}
      DEPENDS ${file} ${pch_file} DEPFILE ${obj}.d
      COMMENT "fuzz: compiling ${src}" VERBATIM)
    set_property(GLOBAL APPEND PROPERTY KV_FUZZ_OBJECTS ${obj})
  endif()
  set(${out_var} ${obj} PARENT_SCOPE)
endfunction()

# kv_fuzz_program(<name>): the program and the rules of a target kv_fuzz_target named. A source
# that its library compiles in a batch (kv_fuzz_library_batches) comes from the fuzz object of the batch.
function(kv_fuzz_program name)
  set(objects)
  get_property(sources GLOBAL PROPERTY KV_FUZZ_SOURCES_${name})
  foreach(src ${sources})
    string(MAKE_C_IDENTIFIER ${src} key)
    get_property(batch GLOBAL PROPERTY KV_FUZZ_BATCH_OF_${key})
    if(batch)
      kv_fuzz_object(${batch} obj)
    else()
      kv_fuzz_object(${src} obj)
    endif()
    if(NOT obj IN_LIST objects)
      list(APPEND objects ${obj})
    endif()
  endforeach()
  # As in every test program, the program starts as start-up starts it before the harness runs.
  foreach(src ${KV_PROGRAM_START_SOURCES} ${KV_SERVICE_START_SOURCES})
    kv_fuzz_object(${src} obj)
    list(APPEND objects ${obj})
  endforeach()
  # The TOML headers' code, for the objects that took them precompiled.
  set(toml_link)
  get_property(toml_objects GLOBAL PROPERTY KV_FUZZ_TOML_OBJECTS)
  foreach(obj ${objects})
    if(kv_fuzz_toml_code AND obj IN_LIST toml_objects AND NOT toml_link)
      list(APPEND objects ${kv_fuzz_toml_code})
      set(toml_link -Wl,--gc-sections)
    endif()
  endforeach()
  # The harness compiles as the objects do, with the standard headers' precompiled header (which a compile
  # with -fsanitize=fuzzer could not take); the link adds libFuzzer.
  set(harness ${CMAKE_CURRENT_BINARY_DIR}/harnesses/${name}.o)
  add_custom_command(OUTPUT ${harness}
    COMMAND ${KV_CLANGXX} ${kv_fuzz_flags} -fsanitize=fuzzer-no-link -include-pch ${kv_fuzz_std_pch} -DKV_TEST_FILE=kv_fuzz_harness -MD
            -MF ${harness}.d -c ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp -o ${harness}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${kv_fuzz_std_pch} DEPFILE ${harness}.d
    COMMENT "fuzz: compiling ${name}" VERBATIM)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${KV_CLANGXX} ${kv_fuzz_flags} -fsanitize=fuzzer ${harness} ${objects}
            @${CMAKE_CURRENT_BINARY_DIR}/fuzz_link.rsp ${${name}_link_options} ${toml_link} ${kv_fuzz_linker} -o ${out}
    DEPENDS ${harness} ${objects} ${CMAKE_CURRENT_BINARY_DIR}/fuzz_link.rsp ${kv_fuzz_stripped_libs}
    COMMENT "fuzz: linking ${name}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KV_FUZZ_PROGRAMS ${out})
endfunction()

# kv_fuzz_library_batches(): the runtime libraries' batches for the files the targets drive. A fuzz
# target links its own objects of those files before the libraries, so a library's batch that holds one of
# them and is pulled into the link for another of its files' symbols would bring a second copy along. A
# batch is safe for a target when it holds none of the target's files or only its files (then it is never
# pulled): the driven files are batched with those of their library that the very same targets drive (and
# read TOML or not alike), and each such batch is a file of includes in the library, out of its unity
# batches, in place of its files. The fuzz objects compile the same batches, which every target that
# drives one of their files drives whole. A file that compiles alone in the unity build
# (KV_RUNTIME_UNITY_ALONE, or one with options of its own) stays alone.
function(kv_fuzz_library_batches)
  get_property(libs GLOBAL PROPERTY KV_RUNTIME_LIBS)
  foreach(lib ${libs})
    get_target_property(dir ${lib} SOURCE_DIR)
    string(MAKE_C_IDENTIFIER ${dir} dir_key)
    set(lib_of_${dir_key} ${lib})
  endforeach()
  get_property(driven GLOBAL PROPERTY KV_FUZZ_DRIVEN)
  list(REMOVE_DUPLICATES driven)
  set(groups)
  foreach(src ${driven})
    set(file ${KV_ROOT}/${src})
    # The library's folder is the nearest one above the file with a CMakeLists.txt (a room's library is its
    # folder's).
    get_filename_component(dir ${file} DIRECTORY)
    while(NOT EXISTS ${dir}/CMakeLists.txt)
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    set(alone OFF)
    if(src IN_LIST KV_RUNTIME_UNITY_ALONE OR KV_RUNTIME_UNITY_BATCH LESS_EQUAL 1)
      set(alone ON)
    endif()
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES)
      get_source_file_property(value ${file} DIRECTORY ${dir} ${property})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(alone)
      set_source_files_properties(${file} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER ${src} key)
    get_property(drivers GLOBAL PROPERTY KV_FUZZ_DRIVERS_${key})
    list(REMOVE_DUPLICATES drivers)
    list(SORT drivers)
    # The fuzz objects of the TOML readers compile with options of their own, so they batch apart.
    kv_fuzz_reads_toml(${file} toml)
    string(MD5 group "${dir}|${drivers}|${toml}")
    set(group g${group})
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(dir_of_${group} ${dir})
      set(toml_of_${group} ${toml})
      set(files_of_${group})
      set(keys_of_${group})
    endif()
    list(APPEND files_of_${group} ${file})
    list(APPEND keys_of_${group} ${key})
  endforeach()
  set(batch_files)
  foreach(group ${groups})
    set(dir ${dir_of_${group}})
    set(files ${files_of_${group}})
    set(keys ${keys_of_${group}})
    list(LENGTH files count)
    if(count EQUAL 1)
      set_source_files_properties(${files} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER ${dir} dir_key)
    set(lib ${lib_of_${dir_key}})
    while(files)
      list(SUBLIST files 0 ${KV_RUNTIME_UNITY_BATCH} batch)
      list(SUBLIST keys 0 ${KV_RUNTIME_UNITY_BATCH} batch_keys)
      list(LENGTH files count)
      if(count GREATER KV_RUNTIME_UNITY_BATCH)
        list(SUBLIST files ${KV_RUNTIME_UNITY_BATCH} -1 files)
        list(SUBLIST keys ${KV_RUNTIME_UNITY_BATCH} -1 keys)
      else()
        set(files)
      endif()
      set(text "// The files of ${lib} that the same fuzz targets drive (tests/fuzz/CMakeLists.txt).\n")
      foreach(file ${batch})
        string(APPEND text "#include \"${file}\"\n")
      endforeach()
      # Named after its first file, so that a batch keeps its name while other batches come and go.
      list(GET batch 0 first)
      get_filename_component(first ${first} NAME_WE)
      set(batch_name ${lib}_${first}.cpp)
      set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/library_batches/${batch_name})
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}")
      list(APPEND batch_files ${batch_file})
      set_property(GLOBAL PROPERTY KV_FUZZ_TOML_BATCH_${batch_name} ${toml_of_${group}})
      foreach(key ${batch_keys})
        set_property(GLOBAL PROPERTY KV_FUZZ_BATCH_OF_${key} ${batch_file})
      endforeach()
      target_sources(${lib} PRIVATE ${batch_file})
      set_source_files_properties(${batch_file} TARGET_DIRECTORY ${lib} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      set_source_files_properties(${batch} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
    endwhile()
  endforeach()
  # A batch that an earlier configure wrote and this one did not is no source of the build any more.
  file(GLOB written ${CMAKE_CURRENT_BINARY_DIR}/library_batches/*.cpp)
  foreach(file ${written})
    if(NOT file IN_LIST batch_files)
      file(REMOVE ${file})
    endif()
  endforeach()
endfunction()
kv_fuzz_library_batches()
get_property(kv_fuzz_targets GLOBAL PROPERTY KV_FUZZ_TARGETS)
foreach(name ${kv_fuzz_targets})
  kv_fuzz_program(${name})
endforeach()
get_property(kv_fuzz_programs GLOBAL PROPERTY KV_FUZZ_PROGRAMS)
add_custom_target(fuzz_targets DEPENDS ${kv_fuzz_programs})
