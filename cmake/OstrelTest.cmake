# ostrel_add_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program per test folder; every TEST becomes its own ctest case. Programs named in
# OSTREL_THREAD_TESTS get the ctest label "threads". In the ThreadSanitizer build every other program
# is left out of the default build and registers no tests.
include(GoogleTest)
find_package(GTest REQUIRED)

function(ostrel_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(labels "")
  if(T_NAME IN_LIST OSTREL_THREAD_TESTS)
    set(labels threads)
  endif()
  if(OSTREL_TSAN AND NOT labels)
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${T_NAME} ${T_SOURCES})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  # The test framework's header is the largest part of every test file.
  if(OSTREL_PCH)
    target_precompile_headers(${T_NAME} PRIVATE <gtest/gtest.h> <string> <vector> <thread> <filesystem>
      <functional> <chrono> <atomic> <memory> <fstream> <sstream>)
  endif()
  if(OSTREL_TSAN AND NOT labels)
    return()
  endif()
  set(properties TIMEOUT 300 ENVIRONMENT "OSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(labels)
    list(APPEND properties LABELS ${labels})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
