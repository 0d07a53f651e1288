# The portable host unit tests, built for Windows; tests/windows/run.sh runs them under Wine.
# tests/store/kv_store_test.cpp stays out: it limits the file size with setrlimit and expects the
# POSIX store's error texts and temp names.
add_executable(onvela_win_unit_tests
  tests/bridge/bridge_test.cpp
  tests/bridge/reply_timing_test.cpp
  tests/placement_test.cpp
  tests/hotkey/accelerator_test.cpp
  tests/tray/tray_state_test.cpp
  tests/backend_choice_test.cpp
  tests/page_replies_test.cpp
  tests/shell_test.cpp
  tests/page_policy_test.cpp
  tests/meetings/scheduler_test.cpp
  tests/meetings/meetings_host_test.cpp)
target_include_directories(onvela_win_unit_tests PRIVATE tests)
target_link_libraries(onvela_win_unit_tests PRIVATE onvela_core onvela_tray onvela_hotkey
                                                    GTest::gtest_main)
set_target_properties(onvela_win_unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# The fixture page, stored as the Windows build stores the real one.
onvela_embed(onvela_win_fixture_page "${PROJECT_SOURCE_DIR}/tests/fixtures/page" fixture_page_files)
target_sources(onvela_win_unit_tests PRIVATE tests/windows/embedded_stored_test.cpp
                                             $<TARGET_OBJECTS:onvela_win_fixture_page>)
target_compile_definitions(onvela_win_unit_tests PRIVATE
                           ONVELA_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")

# onvela.exe as shipped, but telling a missing runtime on stderr instead of in a message box, which
# would wait for a click on a headless machine: tests/windows/run.sh runs it under Wine.
add_executable(onvela_headless WIN32 $<TARGET_OBJECTS:onvela_page>
                                     tests/windows/runtime_missing_stderr_win.cpp)
target_link_libraries(onvela_headless PRIVATE onvela_main)
set_target_properties(onvela_headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
