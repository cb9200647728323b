find_package(nlohmann_json REQUIRED)
target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_adapter_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_bsdl_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_chain_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_whole_chain_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_conntest_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_counter_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_monitor_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_nor_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_nor_intel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_openocd_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_progress_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_project_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_spi_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_svf_test.cpp)
target_link_libraries(pinloom_core_tests PRIVATE nlohmann_json::nlohmann_json pinloom_cli_lib)
# The command tests run the built program.
add_dependencies(pinloom_core_tests pinloom-cli)

# The commands the README and the man pages show, run in the order written.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME DocumentedCommands
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cli/doc_commands_test.py
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endif()

# Every command's --json document against its schema in docs/json/ (Debian's Python,
# which has python3-jsonschema).
execute_process(COMMAND /usr/bin/python3 -c "import jsonschema"
                RESULT_VARIABLE PINLOOM_NO_JSONSCHEMA OUTPUT_QUIET ERROR_QUIET)
if(PINLOOM_NO_JSONSCHEMA EQUAL 0)
  add_test(NAME JsonSchemas
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/json_schema_test.py
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
else()
  message(WARNING "python3-jsonschema missing: the JSON schema test is not run")
endif()
