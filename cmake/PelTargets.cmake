# pel_add_library(NAME DIR [DEPS ...]): a static library of every .cpp and .c
# file in DIR and its stage folders; an interface library while DIR holds no
# sources yet.
function(pel_add_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# pel_add_test_dir(NAME DIR [DEPS ...]): one GoogleTest executable of every
# *Test.cpp file in DIR and its folders, registered with CTest under its own
# test names. The folder's helper files (those not named *Test.cpp) build
# once into NAME_helpers.
#
# Tests that run threads against each other go in files named
# *ThreadsTest.cpp. They build into a second executable, NAME_threads, whose
# tests carry the CTest label `threads`. Every build runs them; the
# ThreadSanitizer build (PEL_TSAN) builds only these executables and runs
# `ctest -L threads`.
function(pel_add_test_dir name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(thread_tests ${sources})
  list(FILTER thread_tests INCLUDE REGEX "ThreadsTest\\.cpp$")
  set(helpers ${sources})
  list(FILTER helpers EXCLUDE REGEX "Test\\.cpp$")
  list(FILTER sources INCLUDE REGEX "Test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "ThreadsTest\\.cpp$")
  set(deps ${ARGN})
  if(helpers AND (thread_tests OR NOT PEL_TSAN))
    add_library(${name}_helpers STATIC ${helpers})
    target_link_libraries(${name}_helpers PUBLIC ${ARGN} GTest::gtest GTest::gmock)
    pel_test_code_options(${name}_helpers)
    list(APPEND deps ${name}_helpers)
  endif()
  if(sources AND NOT PEL_TSAN)
    pel_add_gtest_program(${name} "" "${sources}" ${deps})
  endif()
  if(thread_tests)
    pel_add_gtest_program(${name}_threads threads "${thread_tests}" ${deps})
    add_dependencies(pel_threads_tests ${name}_threads)
  endif()
endfunction()

# pel_test_code_options(TARGET): test code is compiled for a short build and
# readable stack traces; the code under test keeps the flags of its build.
# Up to 16 test files compile as one unit, so that GoogleTest's and the
# engine's headers are read once a batch, not once a file: the names a test
# file keeps to itself (anonymous namespace, static) must be unique in its
# test folder. gcc takes the batch's files for headers and would warn of every
# fixture in an anonymous namespace.
function(pel_test_code_options target)
  target_compile_options(${target} PRIVATE ${PEL_TEST_CODE_FLAGS}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
endfunction()

# pel_add_gtest_program(NAME LABEL SOURCES [DEPS ...]): one GoogleTest
# executable; LABEL (may be empty) becomes the CTest label of its tests. Its
# build lists its suites into NAME_suites.cmake (cmake/GtestSuites.cmake):
# CTest runs a suite, or a part of a long one, as one test.
set(PEL_SUITE_MAX_TESTS 12)
function(pel_add_gtest_program name label sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  pel_test_code_options(${name})
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_FILE=${suites}
            -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D LABEL=${label}
            -D MAX_TESTS=${PEL_SUITE_MAX_TESTS} -P ${PROJECT_SOURCE_DIR}/cmake/GtestSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [==[${suites}]==])\n"
    "  include([==[${suites}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# pel_test_definitions(NAME DEFINITIONS...): compile definitions for every
# part of the test folder NAME (its tests, thread tests and helpers).
function(pel_test_definitions name)
  foreach(target ${name} ${name}_threads ${name}_helpers)
    if(TARGET ${target})
      target_compile_definitions(${target} PRIVATE ${ARGN})
    endif()
  endforeach()
endfunction()

# pel_unity_group(TARGET FILES...): the files (relative to the calling folder)
# compile as one unit of TARGET, so that the headers they share, the
# standard library's above all, are read once for the group rather than once
# a file; a file in no group compiles alone. A file's own names (anonymous
# namespace, static) must be unique in its group. For test code only: in a
# group, gcc inlines across the files and the frames of the compiler's
# recursions change size, which moves the deepest nest that compiles; and
# a program that calls one file of a static library's group links all of the
# group, so the script runner would load the media libraries. PEL_UNITY=OFF
# compiles every file alone.
option(PEL_UNITY "Compile the sources in the groups of pel_unity_group" ON)
function(pel_unity_group target)
  if(NOT PEL_UNITY OR NOT TARGET ${target})
    return()
  endif()
  get_property(count GLOBAL PROPERTY PEL_UNITY_GROUP_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY PEL_UNITY_GROUP_COUNT ${count})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # gcc takes the group's files for headers and would warn of every type
  # that uses a type of the anonymous namespace (as for the test code).
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set_source_files_properties(${ARGN} PROPERTIES UNITY_GROUP "unit${count}")
endfunction()
