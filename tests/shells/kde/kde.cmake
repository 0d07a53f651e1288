# Onvela in a real, headless KDE Plasma 5.27 session (shells/kde/kde.sh): shells.kde.* with Onvela
# on Wayland, shells.kde_x11.* with Onvela through the shell's Xwayland. Real pointer and key input
# comes from a small client of KWin's fake-input protocol, generated from plasma-wayland-protocols.
# Without that protocol's XML the client is not built and the tests say which package is missing.
enable_language(C)
find_file(ONVELA_KWIN_FAKE_INPUT_XML fake-input.xml PATHS /usr/share/plasma-wayland-protocols
          NO_DEFAULT_PATH)
find_program(ONVELA_WAYLAND_SCANNER wayland-scanner)
pkg_check_modules(KDE_INPUT_WAYLAND IMPORTED_TARGET wayland-client)

set(kde_input_tool "not-built")
if(ONVELA_KWIN_FAKE_INPUT_XML AND ONVELA_WAYLAND_SCANNER AND KDE_INPUT_WAYLAND_FOUND)
  set(kde_generated "${CMAKE_CURRENT_BINARY_DIR}/shells/kde")
  add_custom_command(
    OUTPUT "${kde_generated}/fake-input-client-protocol.h" "${kde_generated}/fake-input-protocol.c"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${kde_generated}"
    COMMAND ${ONVELA_WAYLAND_SCANNER} client-header "${ONVELA_KWIN_FAKE_INPUT_XML}"
            "${kde_generated}/fake-input-client-protocol.h"
    COMMAND ${ONVELA_WAYLAND_SCANNER} private-code "${ONVELA_KWIN_FAKE_INPUT_XML}"
            "${kde_generated}/fake-input-protocol.c"
    DEPENDS "${ONVELA_KWIN_FAKE_INPUT_XML}"
    COMMENT "Generating KWin's fake-input client code")
  add_executable(onvela_kde_input shells/kde/fake_input.c "${kde_generated}/fake-input-protocol.c"
                                  "${kde_generated}/fake-input-client-protocol.h")
  target_include_directories(onvela_kde_input PRIVATE "${kde_generated}")
  target_link_libraries(onvela_kde_input PRIVATE PkgConfig::KDE_INPUT_WAYLAND)
  set(kde_input_tool $<TARGET_FILE:onvela_kde_input>)
endif()

# One desktop session per test (about 40 s to start on two cores): each test covers one flow.
foreach(mode wayland x11)
  set(prefix shells.kde)
  if(mode STREQUAL x11)
    set(prefix shells.kde_x11)
  endif()
  foreach(scenario tray_menu hotkey popover)
    add_test(NAME ${prefix}.${scenario}
             COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/shells/kde/kde.sh" ${scenario} ${mode}
                     $<TARGET_FILE:onvela> $<TARGET_FILE:onvela_tray_fixture> ${kde_input_tool}
                     "${PROJECT_SOURCE_DIR}/src/tray/icons")
    set_tests_properties(${prefix}.${scenario} PROPERTIES TIMEOUT 480 RESOURCE_LOCK display
                                                          SKIP_RETURN_CODE 77)
  endforeach()
endforeach()
