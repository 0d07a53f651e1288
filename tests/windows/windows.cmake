# The Windows build from this Linux build's tests: cross-compiled into build-win/ and checked, then
# run under Wine. Each says SKIPPED and counts as skipped when mingw-w64, dotnet or Wine is missing.
add_test(NAME windows.build
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/run.sh" build "${PROJECT_SOURCE_DIR}" "${ONVELA_PAGE_DIST}")
add_test(NAME windows.wine
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/run.sh" wine "${PROJECT_SOURCE_DIR}" "${ONVELA_PAGE_DIST}")
set_tests_properties(windows.build PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800 FIXTURES_SETUP windows_build
                                              RESOURCE_LOCK build_win)
set_tests_properties(windows.wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 FIXTURES_REQUIRED windows_build
                                             RESOURCE_LOCK build_win)

# The real onvela.exe under Wine against a stand-in WebView2 runtime (webview_stand_in/): what the
# shell serves, answers, allows and refuses, and how it takes a renderer's end.
set(webview_scenarios startup serving bridge permissions navigation renderer-failure
                      second-launch)
# The view following the window's visibility, sub-frames confined, a browser process restarted:
# the shell does not do these yet; each is switched on by dropping it from this list.
set(webview_scenarios_pending visibility frame-navigation browser-exit)
foreach(scenario ${webview_scenarios} ${webview_scenarios_pending})
  add_test(NAME windows.webview.${scenario}
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/webview_stand_in/run.sh" "${PROJECT_SOURCE_DIR}"
                   "${ONVELA_PAGE_DIST}" "${CMAKE_BINARY_DIR}/windows-webview" ${scenario})
  set_tests_properties(windows.webview.${scenario} PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 700 FIXTURES_REQUIRED windows_build
                       RESOURCE_LOCK "build_win;display")
  if(scenario IN_LIST webview_scenarios_pending)
    set_tests_properties(windows.webview.${scenario} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
