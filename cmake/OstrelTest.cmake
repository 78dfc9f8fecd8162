# ostrel_add_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program per test folder; every TEST becomes its own ctest case.
include(GoogleTest)
find_package(GTest REQUIRED)

function(ostrel_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "OSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
