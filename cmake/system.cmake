# The host's dealings with the system, one folder each: questions to it (probes/), actions on it
# (actions/), the PowerShell runner and its scripts (powershell/), and the helpers they share
# (common/). Text handling, the reading of sound endpoints, the rules of the computer's state and
# the scripts' answers are portable and tested on every platform; process, shell, desktop, sound and
# power system calls come from the platform's own files. The call path's burst is portable too; its
# sockets and the Wi-Fi signal are the platform's.
set(ONVELA_SYSTEM_PORTABLE
    src/common/text.cpp
    src/common/lower_case.cpp
    src/powershell/quoting.cpp
    src/powershell/runner.cpp
    src/powershell/scripts.cpp
    src/probes/answers.cpp
    src/probes/audio.cpp
    src/probes/calendar_fetch.cpp
    src/probes/call_path.cpp
    src/probes/computer.cpp
    src/probes/network_path.cpp
    src/actions/links.cpp
    src/meetings/call_link.cpp)
set(ONVELA_SYSTEM_WIN
    src/common/exe_path_win.cpp
    src/common/win_text_win.cpp
    src/powershell/run_powershell_win.cpp
    src/probes/audio_win.cpp
    src/probes/calendar_fetch_win.cpp
    src/probes/computer_win.cpp
    src/probes/microphone_win.cpp
    src/probes/probes_win.cpp
    src/probes/udp_win.cpp
    src/probes/wifi_win.cpp
    src/actions/actions_win.cpp
    src/actions/open_win.cpp
    src/meetings/local_calendars_none.cpp
    src/meetings/session_win.cpp)
set(ONVELA_SYSTEM_LINUX
    src/common/exe_path_linux.cpp
    src/powershell/run_powershell_posix.cpp
    src/probes/audio_linux.cpp
    src/probes/calendar_fetch_linux.cpp
    src/probes/camera_linux.cpp
    src/probes/computer_linux.cpp
    src/probes/microphone_linux.cpp
    src/probes/network_linux.cpp
    src/probes/probes_linux.cpp
    src/probes/udp_posix.cpp
    src/probes/wifi_linux.cpp
    src/actions/actions_linux.cpp
    src/actions/autostart_linux.cpp
    src/actions/open_linux.cpp
    src/meetings/session_linux.cpp
    src/meetings/calendar_read_linux.cpp
    src/meetings/ecal_library_linux.cpp
    src/meetings/local_calendars_linux.cpp)
foreach(list PORTABLE WIN LINUX)
  list(TRANSFORM ONVELA_SYSTEM_${list} PREPEND "${PROJECT_SOURCE_DIR}/")
endforeach()

if(WIN32)
  add_library(onvela_system STATIC ${ONVELA_SYSTEM_PORTABLE} ${ONVELA_SYSTEM_WIN})
  # The sound endpoints come through COM (ole32); their GUIDs are defined in audio_win.cpp. The
  # call path needs Winsock, the Wi-Fi signal the IP helper and the WLAN API, calendar addresses
  # WinHTTP.
  target_link_libraries(onvela_system PRIVATE shell32 ole32 ws2_32 iphlpapi wlanapi winhttp)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ONVELA_SYSTEM_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
  pkg_check_modules(ONVELA_SYSTEM_PULSE REQUIRED IMPORTED_TARGET libpulse)
  pkg_check_modules(ONVELA_SYSTEM_SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
  add_library(onvela_system STATIC ${ONVELA_SYSTEM_PORTABLE} ${ONVELA_SYSTEM_LINUX})
  # The calendar server's client library is opened at run time (ecal_library_linux.cpp): its
  # headers give the types, and nothing of it is linked.
  pkg_check_modules(ONVELA_SYSTEM_ECAL REQUIRED libecal-2.0)
  target_include_directories(onvela_system PRIVATE ${ONVELA_SYSTEM_ECAL_INCLUDE_DIRS})
  target_compile_options(onvela_system PRIVATE ${ONVELA_SYSTEM_ECAL_CFLAGS_OTHER})
  target_link_libraries(onvela_system PRIVATE ${CMAKE_DL_LIBS})
  target_link_libraries(onvela_system PRIVATE PkgConfig::ONVELA_SYSTEM_GIO PkgConfig::ONVELA_SYSTEM_PULSE
                                              PkgConfig::ONVELA_SYSTEM_SOUP onvela_store)
else()
  message(FATAL_ERROR "onvela_system: no system calls for ${CMAKE_SYSTEM_NAME}")
endif()
target_include_directories(onvela_system PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_compile_features(onvela_system PUBLIC cxx_std_20)

enable_testing()  # ctest finds these tests even when the caller enables testing after us
add_subdirectory(tests/probes "${CMAKE_BINARY_DIR}/tests/probes")
