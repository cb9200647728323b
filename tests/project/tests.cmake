target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/project/project_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/project/project_paths_test.cpp)
