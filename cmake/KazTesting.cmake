# KazTesting.cmake: GoogleTest built from the distribution's sources (so the cross build gets it
# too), and the test and benchmark helpers.
#   kaz_add_test(<name> LABEL <folder> SOURCES ... [LIBS ...] [EXTRA_LABELS ...])
# A test that needs more environment than every test gets names it in the variable
# KAZ_TEST_ENVIRONMENT_<name> (a list of VAR=value, set after the common ones, so it may change
# them) before the test is added.
set(KAZ_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KAZ_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

function(kaz_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kaz::test_util GTest::gmock GTest::gtest_main
                        kaz::build_flags Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  # gtest_discover_tests splits list-valued PROPERTIES into separate words (the second label and
  # the second variable were lost), so a script that ctest runs after the discovery one sets them.
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  set(env MESA_SHADER_CACHE_DISABLE=true KAZ_SOURCE_DIR=${CMAKE_SOURCE_DIR}
      ${KAZ_TEST_ENVIRONMENT_${name}})
  file(WRITE "${props}"
       "if(DEFINED ${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
       "    LABELS \"${T_LABEL};${T_EXTRA_LABELS}\"\n"
       "    ENVIRONMENT \"${env}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()
