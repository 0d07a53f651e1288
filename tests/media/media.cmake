# The real executable in its own web engine with PipeWire virtual devices (tests/media/run.sh).
set(media_check_scenarios
    noise_quiet_after_hotkey
    noise_noisy_after_second_launch
    noise_verdict_after_the_web_process_ends
    voice_test_speech
    voice_test_silence
    speaker_tone_reaches_the_default_output
    camera_judges_the_engines_picture
    camera_without_frames_is_not_good
    no_devices_at_all
    bluetooth_headset_mic_in_call_mode
    speaker_heard_by_the_mic_passes_by_itself
    voice_test_clipping
    report_reaches_the_clipboard
    heads_up_battery_from_upower)
set(media_mute_scenarios
    mic_muted_in_the_system_is_unmuted_by_a_click
    mic_at_five_percent_is_raised_by_a_click
    mic_sending_only_zeros_is_called_silent
    output_muted_in_the_system_is_unmuted_and_then_plays_the_tone
    output_at_five_percent_is_raised_by_a_click)
set(media_engine_scenarios
    hidden_start_paints_before_the_first_show
    first_start_shows_its_page_onstage
    page_rests_while_hidden_and_comes_back
    device_ids_survive_restart
    web_process_restarts
    no_web_process_outlives_host)
set(media_restart_scenarios
    sound_server_restarts_under_a_shown_app
    sound_server_restarts_under_a_hidden_app
    pulse_server_restarts_behind_a_socket_the_host_does_not_watch
    a_page_that_hangs_is_ended_and_reloaded
    mic_unplugged_during_the_voice_test
    camera_gone_during_the_preview)
# The network check inside a private network whose UDP passes, is blocked, or loses packets.
set(media_network_scenarios network_call_path_solid network_udp_blocked network_packet_loss)
# Meetings from Evolution Data Server on the run's session bus bring the hidden app up, or do not.
set(media_meetings_scenarios
    meeting_on_this_computer_brings_the_app_up_and_joins
    meetings_without_a_link_or_struck_out_today_stay_hidden
    meeting_while_another_app_records_the_mic_stays_hidden
    meeting_while_the_page_rests_brings_it_back)
# Calendar addresses served inside the private network.
set(media_feed_scenarios feed_weekly_berlin_meeting_surfaces feed_errors_and_last_good_copy)
# The real page and host with the web engine's mock camera and microphone in place of the desktop's.
add_executable(onvela_mock_capture $<TARGET_OBJECTS:onvela_page>
               ${CMAKE_CURRENT_SOURCE_DIR}/media/mock_capture_devices_gtk.cpp)
target_link_libraries(onvela_mock_capture PRIVATE onvela_main)
add_dependencies(onvela_mock_capture onvela_display_egl)
onvela_display_egl_manifest("${CMAKE_CURRENT_BINARY_DIR}")

foreach(scenario IN LISTS media_check_scenarios media_mute_scenarios media_engine_scenarios
                         media_restart_scenarios media_network_scenarios media_meetings_scenarios
                         media_feed_scenarios)
  add_test(NAME media.${scenario}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/media/run.sh" ${scenario} $<TARGET_FILE:onvela>
                   $<TARGET_FILE:onvela_mock_capture>)
  set_tests_properties(media.${scenario} PROPERTIES TIMEOUT 260 RESOURCE_LOCK display)
endforeach()
