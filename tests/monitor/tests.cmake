target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/monitor/chain_source_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/monitor/pin_board_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/monitor/pin_monitor_test.cpp)
