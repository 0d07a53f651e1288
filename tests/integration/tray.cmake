# Tray and hotkey scenarios: the real host, and the same host serving a small page that records
# the hotkey's reply and the host events it receives (tests/fixtures/tray_page).
onvela_embed(onvela_tray_page "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/tray_page" embedded_page_files)
add_executable(onvela_tray_fixture $<TARGET_OBJECTS:onvela_tray_page>)
target_link_libraries(onvela_tray_fixture PRIVATE onvela_shell)

# Stands in for another program on the desktop: holds a key grab, reads the icon's colour.
pkg_check_modules(TRAY_HELPER_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(onvela_x11_helper ${CMAKE_CURRENT_SOURCE_DIR}/integration/x11_helper.cpp)
target_link_libraries(onvela_x11_helper PRIVATE PkgConfig::TRAY_HELPER_X11)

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
