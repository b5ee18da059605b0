# GoogleTest from Debian's source package, built with the cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# A GoogleTest binary run under Wine. Lists its tests when ctest runs, so a
# build does not need a running wineserver. E2E marks end-to-end tests,
# which share one machine: the single-instance mutex, fixed ports, HKCU and
# the data folder. MACHINE marks in-process tests that change HKCU or the
# data folder, or that run the start-up cleanup (it ends every engine below
# the test binaries' folder, the end-to-end tests' included): they run one
# at a time in a Wine prefix of their own, whose processes the end-to-end
# tests' prefix cannot see (the test bed starts its server).
#
# E2E QUIET marks end-to-end tests that never bring a tunnel up, so never
# bind the engines' fixed ports: they run in a second prefix of their own,
# one at a time, beside the tunnel tests.
function(kelvor_gtest target)
  cmake_parse_arguments(ARG "E2E;MACHINE;QUIET" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELVOR_TEST_BIN_DIR})
  add_dependencies(${target} install_folder)
  set(props TIMEOUT 300)
  if(ARG_E2E AND ARG_QUIET)
    list(APPEND props RESOURCE_LOCK kelvor_machine_quiet
         ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-quiet")
  elseif(ARG_E2E)
    list(APPEND props RESOURCE_LOCK kelvor_machine)
  elseif(ARG_MACHINE)
    list(APPEND props RESOURCE_LOCK kelvor_machine_unit
         ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-unit")
  endif()
  if(ARG_E2E)
    list(APPEND ARG_LABELS e2e)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${KELVOR_TEST_BIN_DIR}
    PROPERTIES ${props})
endfunction()
