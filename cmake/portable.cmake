# The portable host code both builds (Linux and the Windows cross build) compile: the page's wire
# client as text (configure again when it changes), and the core's sources; each build adds the
# embedded table's decoder of its own.
file(READ "${PROJECT_SOURCE_DIR}/src/bridge/ipc_client.js" ONVELA_IPC_CLIENT_JS)
configure_file(src/bridge/ipc_client_js.cpp.in "${CMAKE_BINARY_DIR}/generated/ipc_client_js.cpp" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS src/bridge/ipc_client.js)

set(ONVELA_CORE_SOURCES
  src/bridge/args.cpp
  src/bridge/background.cpp
  src/bridge/command_args.cpp
  src/bridge/commands.cpp
  src/bridge/dispatcher.cpp
  src/bridge/facility_commands.cpp
  src/bridge/host_commands.cpp
  src/bridge/wire.cpp
  src/meetings/scheduler.cpp
  src/meetings/meetings_host.cpp
  "${CMAKE_BINARY_DIR}/generated/ipc_client_js.cpp"
  src/app/config.cpp
  src/embedded/embedded.cpp
  src/shell/shell.cpp
  src/shell/reload_budget.cpp
  src/shell/page_policy.cpp
  src/shell/page_replies.cpp
  src/window/placement.cpp
  src/app/config_thread_posix.cpp)  # winpthreads takes the stack size as glibc does
