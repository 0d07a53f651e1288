# Onvela in a real, headless GNOME Shell 43 session (shells/gnome/gnome.sh): shells.gnome.* with
# Onvela on Wayland, shells.gnome_x11.* with Onvela through the shell's Xwayland. One session per
# test (about 10 s to start on two cores): each test covers one flow.
set(gnome_script "${CMAKE_CURRENT_SOURCE_DIR}/shells/gnome/gnome.sh")
foreach(test wayland/tray_menu wayland/toggle_command x11/tray_menu_hotkey)
  string(REPLACE "/" ";" parts ${test})
  list(GET parts 0 mode)
  list(GET parts 1 scenario)
  set(prefix shells.gnome)
  if(mode STREQUAL x11)
    set(prefix shells.gnome_x11)
  endif()
  add_test(NAME ${prefix}.${scenario}
           COMMAND bash ${gnome_script} ${scenario} ${mode} $<TARGET_FILE:onvela_tray_fixture>
                   "${PROJECT_SOURCE_DIR}/src/tray/icons")
  set_tests_properties(${prefix}.${scenario} PROPERTIES TIMEOUT 200 RESOURCE_LOCK display
                                                        SKIP_RETURN_CODE 77)
endforeach()
