# WireGuard through the AmneziaWG tunnel service: command lines and output
# parsing with no windows.h, then the manager, its worker, monitor and tools.
add_library(kelvor_wireguard_pure STATIC
  wireguard_text.cpp)
target_include_directories(kelvor_wireguard_pure PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kelvor_wireguard_pure PUBLIC kelvor_shared_pure)

add_library(kelvor_wireguard STATIC
  wireguard_manager.cpp
  wireguard_monitor.cpp
  wireguard_start_worker.cpp
  wireguard_tools.cpp)
target_include_directories(kelvor_wireguard PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kelvor_wireguard PUBLIC
  kelvor_wireguard_pure
  kelvor_shared
  advapi32 shell32)
