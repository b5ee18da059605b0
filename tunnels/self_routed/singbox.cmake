# sing-box: the manager, its engine process, monitor, output and orphans.

# The command line and the output tail, with no windows.h.
add_library(kelvor_singbox_pure STATIC
  ${CMAKE_CURRENT_LIST_DIR}/singbox_command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/singbox_output_tail.cpp)
target_include_directories(kelvor_singbox_pure PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kelvor_singbox_pure PUBLIC kelvor_shared_pure)

add_library(kelvor_singbox STATIC
  ${CMAKE_CURRENT_LIST_DIR}/singbox_engine_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/singbox_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/singbox_orphans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/singbox_process.cpp)
target_include_directories(kelvor_singbox PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kelvor_singbox PUBLIC kelvor_singbox_pure kelvor_shared)
