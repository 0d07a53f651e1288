# The real executable in its own web engine with PipeWire virtual devices (tests/media/run.sh).
set(media_check_scenarios)
set(media_engine_scenarios
    device_ids_survive_restart
    web_process_restarts
    no_web_process_outlives_host)
foreach(scenario IN LISTS media_check_scenarios media_engine_scenarios)
  add_test(NAME media.${scenario}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/media/run.sh" ${scenario} $<TARGET_FILE:onvela>)
  set_tests_properties(media.${scenario} PROPERTIES TIMEOUT 260 RESOURCE_LOCK display)
endforeach()
