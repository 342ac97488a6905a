# Run after each test program's build (cmake -P): lists the program's
# GoogleTest suites and writes the CTest file that registers them, each suite
# as one test that runs its tests in one process, a long suite split into
# parts of at most MAX_TESTS tests ("Suite#1", "Suite#2", ...). A process costs
# more to start than most tests take to run, several times more under the
# sanitizers; a suite's tests share their fixture and are written to follow
# one another. A suite shows which of its tests failed in its output.
#
# Variables: TEST_EXECUTABLE, TEST_FILE (written), WORKING_DIR, LABEL (may be
# empty), MAX_TESTS.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIR}
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

set(properties "ENVIRONMENT [==[SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy]==]")
if(LABEL)
  string(APPEND properties " LABELS ${LABEL}")
endif()

# The listing: "Suite." lines (a typed suite's carry a "# TypeParam" comment),
# each followed by its "  Test" lines.
set(suites "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)" AND suite)
    set(test ${CMAKE_MATCH_1})
    if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND tests_${suite} ${suite}.${test})
    endif()
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  if(count LESS_EQUAL MAX_TESTS)
    set(names ${suite})
    set(filters "${suite}.*")
  else()
    # Parts of nearly equal size.
    math(EXPR parts "(${count} + ${MAX_TESTS} - 1) / ${MAX_TESTS}")
    set(names "")
    set(filters "")
    foreach(part RANGE 1 ${parts})
      math(EXPR first "(${part} - 1) * ${count} / ${parts}")
      math(EXPR length "${part} * ${count} / ${parts} - ${first}")
      list(SUBLIST tests_${suite} ${first} ${length} members)
      list(JOIN members ":" filter)
      list(APPEND names "${suite}#${part}")
      list(APPEND filters "${filter}")
    endforeach()
  endif()
  foreach(name filter IN ZIP_LISTS names filters)
    string(APPEND content
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] ${properties})\n")
  endforeach()
endforeach()
file(WRITE ${TEST_FILE} "${content}")
