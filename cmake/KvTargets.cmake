# Helpers that every folder's CMakeLists.txt uses, so that folders stay a few lines each.

set(KV_ROOT ${CMAKE_SOURCE_DIR})
set_property(GLOBAL PROPERTY KV_RUNTIME_LIBS "")

# kv_runtime_library(<folder>): the static library kv_<folder> of one runtime folder, from every .cpp in it.
function(kv_runtime_library folder)
  set(target kv_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${sources} ${ARGN})
  target_include_directories(${target} PUBLIC ${KV_ROOT}/runtime ${KV_ROOT}/runtime/include ${KV_ROOT})
  set_property(GLOBAL APPEND PROPERTY KV_RUNTIME_LIBS ${target})
endfunction()

# kv_runtime: every runtime library in one rescanned link group.
function(kv_finish_runtime)
  get_property(libs GLOBAL PROPERTY KV_RUNTIME_LIBS)
  list(JOIN libs "," joined)
  add_library(kv_runtime INTERFACE)
  target_include_directories(kv_runtime INTERFACE ${KV_ROOT}/runtime ${KV_ROOT}/runtime/include ${KV_ROOT})
  target_link_libraries(kv_runtime INTERFACE "$<LINK_GROUP:RESCAN,${joined}>")
endfunction()

# kv_folder_tests(<folder> [RESOURCE_LOCK <name>]): the one GoogleTest program of a folder, from every
# *_test.cpp in it, registered with CTest. With RESOURCE_LOCK, CTest never runs two of its tests at once
# (for tests that share files beside their executable, such as settings.toml).
function(kv_folder_tests folder)
  cmake_parse_arguments(KV "" "RESOURCE_LOCK" "" ${ARGN})
  set(target ${folder}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${target} ${sources} ${KV_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PRIVATE kv_test_support kv_runtime GTest::gtest GTest::gtest_main)
  add_dependencies(${target} guest_programs)
  set(lock)
  if(KV_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${KV_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "KV_GUEST_DIR=${KV_GUEST_DIR}" ${lock})
endfunction()
