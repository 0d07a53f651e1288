# The tray and the global hotkey: unit tables, the GTK tray and keybinder on a private Xvfb display,
# and scenarios with the real host and with the same host serving a small page that records the
# hotkey's reply and the host events it receives (tests/fixtures/tray_page).
add_executable(onvela_tray_tests hotkey/accelerator_test.cpp tray/tray_state_test.cpp
                                 backend_choice_test.cpp)
target_link_libraries(onvela_tray_tests PRIVATE onvela_tray onvela_hotkey GTest::gtest_main)
gtest_discover_tests(onvela_tray_tests TEST_PREFIX "host." PROPERTIES LABELS unit)

pkg_check_modules(TRAY_X11 REQUIRED IMPORTED_TARGET x11 xtst)
add_executable(onvela_tray_x11_tests tray/xembed_test.cpp)
target_link_libraries(onvela_tray_x11_tests PRIVATE onvela_tray onvela_hotkey PkgConfig::TRAY_X11
                                                    GTest::gtest_main)
add_test(NAME host.tray_x11
         COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:onvela_tray_x11_tests>)
set_tests_properties(host.tray_x11 PROPERTIES TIMEOUT 60 RESOURCE_LOCK display)

onvela_embed(onvela_tray_page "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/tray_page" embedded_page_files)
add_executable(onvela_tray_fixture $<TARGET_OBJECTS:onvela_tray_page>)
target_link_libraries(onvela_tray_fixture PRIVATE onvela_main)

# Stands in for another program on the desktop: holds a key grab, reads the icon's colour.
add_executable(onvela_x11_helper ${CMAKE_CURRENT_SOURCE_DIR}/integration/x11_helper.cpp)
target_link_libraries(onvela_x11_helper PRIVATE PkgConfig::TRAY_X11)

set(tray_script "${CMAKE_CURRENT_SOURCE_DIR}/integration/tray_hotkey.sh")
foreach(scenario tray_click menu_run menu_settings menu_quit hotkey hotkey_taken)
  add_test(NAME integration.tray.${scenario}
           COMMAND bash ${tray_script} ${scenario} $<TARGET_FILE:onvela_tray_fixture>
                   $<TARGET_FILE:onvela_x11_helper>)
  set_tests_properties(integration.tray.${scenario} PROPERTIES TIMEOUT 90 RESOURCE_LOCK display)
endforeach()
add_test(NAME integration.tray.hotkey_real_page
         COMMAND bash ${tray_script} hotkey_real_page $<TARGET_FILE:onvela>
                 $<TARGET_FILE:onvela_x11_helper>)
set_tests_properties(integration.tray.hotkey_real_page PROPERTIES TIMEOUT 90 RESOURCE_LOCK display)
