target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/automation/automation_test.cpp)

# The automation object through real clients on a private session bus, started by
# activation from a service file that the program registers itself.
if(PINLOOM_BUILD_GUI)
  add_test(NAME automation.dbus
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/automation/dbus_test.py
                   $<TARGET_FILE:pinloom> ${CMAKE_SOURCE_DIR})
  set_tests_properties(automation.dbus PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
