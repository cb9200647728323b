target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/session/session_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/session/page_settings_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/session/job_progress_test.cpp)
