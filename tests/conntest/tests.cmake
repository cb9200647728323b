target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/netlist_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/connection_test_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/demo_netlist_test.cpp)
