# GoogleTest from Debian's source package, built with the cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# A GoogleTest binary run under Wine. Lists its tests when ctest runs, so a
# build does not need a running wineserver.
#
# E2E marks end-to-end tests, MACHINE in-process tests that change HKCU or
# the data folder, or that run the start-up cleanup (it ends every engine
# below the test binaries' folder). Each such test needs a machine of its
# own: the single-instance mutex, HKCU, the data folder, its processes. The
# test bed gives it a lane for its whole run (scripts/wine_lanes.sh): a Wine
# prefix and wineserver of its own inside a network namespace of its own,
# entered by scripts/wine_lane_run.sh; lanes run side by side.
#
# E2E without QUIET marks tests that bring a tunnel up, so bind the engines'
# fixed loopback ports: they also take a "loopback" slot, which only limits
# them where the machine refuses namespaces and all lanes share one loopback.
#
# Every other test runs in the test bed's own prefix through
# scripts/wine_test_run.sh.
set(KELVOR_LANE_RUNNER ${PROJECT_SOURCE_DIR}/scripts/wine_lane_run.sh)
set(KELVOR_TEST_RUNNER ${PROJECT_SOURCE_DIR}/scripts/wine_test_run.sh)

function(kelvor_gtest target)
  cmake_parse_arguments(ARG "E2E;MACHINE;QUIET" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELVOR_TEST_BIN_DIR})
  add_dependencies(${target} install_folder)
  # TIMEOUT SECONDS: for a test that must outlast the usual 300 s.
  if(ARG_TIMEOUT)
    set(props TIMEOUT ${ARG_TIMEOUT})
  else()
    set(props TIMEOUT 300)
  endif()
  if(NOT (ARG_E2E OR ARG_MACHINE))
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 ${KELVOR_TEST_RUNNER} ${CMAKE_BINARY_DIR})
  else()
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 ${KELVOR_LANE_RUNNER} ${CMAKE_BINARY_DIR})
    if(ARG_E2E AND NOT ARG_QUIET)
      list(APPEND props RESOURCE_GROUPS "lanes:1,loopback:1")
    else()
      list(APPEND props RESOURCE_GROUPS "lanes:1")
    endif()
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
