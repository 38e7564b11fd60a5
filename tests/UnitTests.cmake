# The unit tests that run in one process over the headless display, without
# starting other processes: tests/CMakeLists.txt builds them natively and
# web/CMakeLists.txt as WebAssembly for node. Paths are relative to tests/.
set(SMIRREL_UNIT_TEST_SOURCES
  blur_test.cpp
  blurview_test.cpp
  clip_plan_test.cpp
  closing_report_test.cpp
  frame_hash_test.cpp
  gif_palette_test.cpp
  kernel_test.cpp
  linklist_test.cpp
  looper_test.cpp
  program_directory_test.cpp
  program_test.cpp
  rand_test.cpp
  render_test.cpp
  script_test.cpp
  session_formats_test.cpp
  session_link_test.cpp
  window_test.cpp
)
