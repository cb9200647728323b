target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/svf/svf_reader_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/svf/svf_player_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/svf/svf_recording_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/svf/svf_large_file_test.cpp)
