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
