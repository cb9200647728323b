target_sources(pinloom_core_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_corpus_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_identity_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_library_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_loading_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_model_check_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/bsdl_parser_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/package_layout_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bsdl/pin_map_test.cpp)
