# The global hotkey through the desktop portal, against a stand-in GlobalShortcuts portal on a
# private session bus: the port on its own, then the host with the tray fixture page on Xvfb (and
# without a portal).
set(portal_stand_in "${CMAKE_CURRENT_SOURCE_DIR}/integration/portal/global_shortcuts_portal.py")
add_executable(onvela_portal_bus_tests hotkey/portal_bus_test.cpp)
target_link_libraries(onvela_portal_bus_tests PRIVATE onvela_hotkey nlohmann_json::nlohmann_json
                                                      GTest::gtest_main)
add_test(NAME host.portal_bus COMMAND dbus-run-session -- $<TARGET_FILE:onvela_portal_bus_tests>)
set_tests_properties(host.portal_bus PROPERTIES TIMEOUT 60
                     ENVIRONMENT "ONVELA_PORTAL_STAND_IN=${portal_stand_in}")

set(portal_script "${CMAKE_CURRENT_SOURCE_DIR}/integration/portal/portal_hotkey.sh")
foreach(scenario accepted refused cancelled no_portal rebind plasma portal_without_listing answer_without_ours
                 broken_portal_x11)
  add_test(NAME integration.portal.${scenario}
           COMMAND bash ${portal_script} ${scenario} $<TARGET_FILE:onvela_tray_fixture>)
  set_tests_properties(integration.portal.${scenario} PROPERTIES TIMEOUT 90 RESOURCE_LOCK display)
endforeach()
