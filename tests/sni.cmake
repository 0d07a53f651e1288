# The tray as a StatusNotifierItem: the host built with the tray fixture page, on a private Xvfb
# display and session bus, against a stand-in watcher; and, with no watcher, the XEmbed icon.
set(sni_script "${CMAKE_CURRENT_SOURCE_DIR}/integration/sni/sni.sh")
foreach(scenario properties activate menu context_menu watcher_restart no_watcher join meeting_due)
  add_test(NAME integration.sni.${scenario}
           COMMAND bash ${sni_script} ${scenario} $<TARGET_FILE:onvela_tray_fixture>)
  set_tests_properties(integration.sni.${scenario} PROPERTIES TIMEOUT 90 RESOURCE_LOCK display)
endforeach()
