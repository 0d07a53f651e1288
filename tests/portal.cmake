# The global hotkey through the desktop portal: the host with the tray fixture page against a
# stand-in GlobalShortcuts portal on a private session bus and Xvfb display, and without one.
set(portal_script "${CMAKE_CURRENT_SOURCE_DIR}/integration/portal/portal_hotkey.sh")
foreach(scenario accepted refused cancelled no_portal rebind)
  add_test(NAME integration.portal.${scenario}
           COMMAND bash ${portal_script} ${scenario} $<TARGET_FILE:onvela_tray_fixture>)
  set_tests_properties(integration.portal.${scenario} PROPERTIES TIMEOUT 90 RESOURCE_LOCK display)
endforeach()
