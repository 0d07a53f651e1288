# The Windows tray, hotkey, single-instance guard, store files, script runner, call path and
# calendar fetch,
# compiled with mingw-w64 and run under Wine on a private Xvfb display (skipped without mingw or
# Wine).
if(NOT WIN32)
  foreach(case tray hotkey instance store runner network_path calendar_fetch)
    add_test(NAME windows.native.${case}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/native.sh ${PROJECT_SOURCE_DIR}/src
                     ${CMAKE_BINARY_DIR}/windows-native ${case})
    set_tests_properties(windows.native.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 400
                                                           RESOURCE_LOCK display)
  endforeach()
endif()
