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
# shell serves, answers, allows and refuses, how it takes a renderer's or the browser's end, and
# how the view follows the window.
set(webview_scenarios startup serving bridge permissions navigation frame-navigation
                      renderer-failure browser-exit visibility second-launch
                      tray_and_hotkey session_end_saves)
foreach(scenario ${webview_scenarios})
  add_test(NAME windows.webview.${scenario}
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/webview_stand_in/run.sh" "${PROJECT_SOURCE_DIR}"
                   "${ONVELA_PAGE_DIST}" "${CMAKE_BINARY_DIR}/windows-webview" ${scenario})
  set_tests_properties(windows.webview.${scenario} PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 700 FIXTURES_REQUIRED windows_build
                       RESOURCE_LOCK "build_win;display")
endforeach()

# The per-user MSI that windows.build made, under Wine, each case in a Wine prefix of its own: what
# its tables say, an install with the installed exe running, an upgrade, a removal.
foreach(case tables install_and_remove upgrade)
  add_test(NAME windows.msi.${case}
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/run.sh" msi "${PROJECT_SOURCE_DIR}"
                   "${ONVELA_PAGE_DIST}" ${case})
  set_tests_properties(windows.msi.${case} PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 600 FIXTURES_REQUIRED windows_build
                       RESOURCE_LOCK "build_win;display")
endforeach()
