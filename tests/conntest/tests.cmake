target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/netlist_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/connection_test_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/demo_netlist_test.cpp)
target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/conntest/connection_runner_test.cpp)
# The fault campaign on the demo board through pinloom-sim and pinloom-cli: a sample here,
# every fault with PINLOOM_CONNTEST_CAMPAIGN=full.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME ConnectionTestFaultCampaign
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/conntest/fault_campaign.py
                   ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/demo)
  set_tests_properties(ConnectionTestFaultCampaign PROPERTIES TIMEOUT 600)
endif()
