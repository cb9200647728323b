target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_adapter_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_bscan_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_bsdl_load_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_chain_list_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_chain_view_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_delegation_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_nor_page_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_page_settings_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_spi_page_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_project_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/high_speed_clock_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/main_window_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/pin_view_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_svf_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_conntest_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/form_counter_init_test.cpp)
