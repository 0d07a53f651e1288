# The real executable on headless Wayland compositors (tests/wayland/run.sh): weston without the
# layer shell, sway with it.
foreach(scenario weston_maps_the_window sway_layer_surface_at_the_corner
                 sway_layer_surface_follows_the_tray_click)
  add_test(NAME wayland.${scenario}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/wayland/run.sh" ${scenario} $<TARGET_FILE:onvela>)
  set_tests_properties(wayland.${scenario} PROPERTIES TIMEOUT 120 RESOURCE_LOCK display)
endforeach()
