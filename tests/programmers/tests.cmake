target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/binary_counter_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/init_script_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/nor_bus_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/nor_programmer_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/pin_seam_test.cpp)
target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/spi_programmer_test.cpp)
target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/flash_geometry_test.cpp)
target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/spi_sfdp_test.cpp)
target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/nor_cfi_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programmers/nor_intel_test.cpp)
