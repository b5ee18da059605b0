# Runs the crash probe as ctest runs a test (under the emulator, with the
# test bed's environment) and fails unless the crash reached us as a
# failure: a crashing test must never count as passed.
execute_process(COMMAND ${EMULATOR} ${PROBE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "\\[ RUN      \\] CrashProbe.DereferencesNull")
  message(FATAL_ERROR "the probe did not run its test (exit ${rc}):\n${out}\n${err}")
endif()
if(rc STREQUAL "0" OR out MATCHES "\\[       OK \\]")
  message(FATAL_ERROR "a crashing test passed (exit ${rc}):\n${out}")
endif()
message(STATUS "the crashing test failed with exit ${rc}")
