target_sources(pinloom_core PRIVATE
  platform/ini_file.cpp
  platform/paths.cpp
  platform/text_utils.cpp
  platform/version_info.cpp)
# The source tree's demo board, for programs run from the build tree; DemoDirectory()
# alone reads it.
set_property(SOURCE platform/paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  PINLOOM_BUILD_TREE_DEMO_DIR="${PINLOOM_DEMO_DIR}")
