# The Windows build, cross-compiled with cmake/mingw-w64.cmake (`make windows`): build-win/onvela.exe
# on Win32 + WebView2, the same page table as on Linux, the portable unit tests, the zip and the MSI.
enable_language(RC)
set(ONVELA_WEBVIEW2_DIR "" CACHE PATH "The WebView2 SDK's build/native folder (scripts/windows-sdk)")
if(NOT EXISTS "${ONVELA_WEBVIEW2_DIR}/include/WebView2.h")
  message(FATAL_ERROR "The WebView2 SDK is missing: pass -DONVELA_WEBVIEW2_DIR=$(scripts/windows-sdk)")
endif()

add_compile_definitions(UNICODE _UNICODE NOMINMAX)
add_compile_options(-Wno-unknown-pragmas)
# One exe that needs no mingw DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)  # nothing runs under Wine while building
list(PREPEND CMAKE_MODULE_PATH "${PROJECT_SOURCE_DIR}/cmake/windows")

# nlohmann-json is header-only: its Debian headers, without the rest of /usr/include.
set(json_include "${CMAKE_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${json_include}")
file(CREATE_LINK /usr/include/nlohmann "${json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${json_include}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# The page table's generator runs here, so it is built for this machine. The bodies are stored
# as they are: there is no Brotli decoder for mingw, and the page is small.
find_program(ONVELA_HOST_CXX NAMES g++ c++ REQUIRED)
set(ONVELA_EMBED_GEN "${CMAKE_BINARY_DIR}/host/embed_gen")
set(ONVELA_EMBED_OPTIONS --stored)
add_custom_command(
  OUTPUT "${ONVELA_EMBED_GEN}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/host"
  COMMAND ${ONVELA_HOST_CXX} -std=c++20 -O1 "${PROJECT_SOURCE_DIR}/tools/embed_gen.cpp" -o
          "${ONVELA_EMBED_GEN}" -lbrotlienc
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/embed_gen.cpp"
  COMMENT "Building embed_gen for this machine"
  VERBATIM)
include(cmake/embed.cmake)

# The tray, hotkey and store files of Windows (`*_win.cpp`) drop in without edits here. A part
# without any cannot make a working exe, so configuring stops and names it.
set(ONVELA_WIN_NATIVE_SOURCES "")
foreach(part tray hotkey store)
  file(GLOB part_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${part}/*_win.cpp")
  if(NOT part_sources)
    message(FATAL_ERROR "Windows: the ${part} has no backend (no src/${part}/*_win.cpp)")
  endif()
  set(ONVELA_WIN_${part}_SOURCES ${part_sources})
  list(APPEND ONVELA_WIN_NATIVE_SOURCES ${part_sources})
endforeach()

# googletest built with this toolchain (the probes' tests and tests/windows/ use it).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

include(cmake/system.cmake)
add_subdirectory(src/tray)
target_sources(onvela_tray PRIVATE ${ONVELA_WIN_tray_SOURCES})
target_link_libraries(onvela_tray PUBLIC onvela_system user32 shell32 gdi32)

add_library(onvela_store STATIC src/store/kv_store.cpp ${ONVELA_WIN_store_SOURCES})
target_include_directories(onvela_store PUBLIC src)
target_link_libraries(onvela_store PUBLIC nlohmann_json::nlohmann_json shell32 ole32 advapi32)

add_library(onvela_hotkey STATIC src/hotkey/accelerator.cpp src/hotkey/unavailable.cpp
                                 ${ONVELA_WIN_hotkey_SOURCES})
target_include_directories(onvela_hotkey PUBLIC src)
target_link_libraries(onvela_hotkey PUBLIC user32)

add_library(onvela_core STATIC ${ONVELA_CORE_SOURCES} src/embedded/embedded_stored.cpp)
target_include_directories(onvela_core PUBLIC src)
target_link_libraries(onvela_core PUBLIC onvela_store onvela_system nlohmann_json::nlohmann_json)

onvela_embed(onvela_page "${ONVELA_PAGE_DIST}" embedded_page_files)

# The shell on Win32 + WebView2 (the SDK's header and its loader DLL, shipped beside the exe).
add_library(webview2_loader SHARED IMPORTED)
set_target_properties(webview2_loader PROPERTIES
  IMPORTED_LOCATION "${ONVELA_WEBVIEW2_DIR}/x64/WebView2Loader.dll"
  IMPORTED_IMPLIB "${ONVELA_WEBVIEW2_DIR}/x64/WebView2Loader.dll.lib"
  INTERFACE_INCLUDE_DIRECTORIES "${ONVELA_WEBVIEW2_DIR}/include")
# The single-instance guard drops in the same way (shell/win32/single_instance.h is its seam).
file(GLOB instance_sources CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/src/shell/win32/single_instance*_win.cpp")
if(NOT instance_sources)
  message(FATAL_ERROR
          "Windows: the single-instance guard is missing (no src/shell/win32/single_instance*_win.cpp)")
endif()
list(APPEND ONVELA_WIN_NATIVE_SOURCES ${instance_sources})
add_library(onvela_shell STATIC src/shell/win32/shell_win32.cpp ${instance_sources})
# The runtime version the SDK asks for, as the SDK's own options header states it.
file(STRINGS "${ONVELA_WEBVIEW2_DIR}/include/WebView2EnvironmentOptions.h" target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
if(NOT target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "no CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK")
endif()
target_compile_definitions(onvela_shell PRIVATE
                           ONVELA_WEBVIEW2_TARGET_VERSION="${CMAKE_MATCH_1}")
# WebView2.h includes "EventToken.h", which mingw-w64 has under a lower-case name only.
target_include_directories(onvela_shell PRIVATE src/shell/win32/include)
target_link_libraries(onvela_shell PUBLIC onvela_core webview2_loader ole32 oleaut32 shlwapi user32
                                          advapi32 uuid shell32)

add_library(onvela_main STATIC src/main.cpp)
target_link_libraries(onvela_main PUBLIC onvela_shell onvela_tray onvela_hotkey onvela_core)

# The manifest (per-monitor DPI awareness v2, common controls v6) and the app icon, made from the
# hicolor PNGs at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ico "${CMAKE_BINARY_DIR}/generated/onvela.ico")
set(icon_pngs "")
foreach(size 16 24 32 48 64 256)
  list(APPEND icon_pngs "${PROJECT_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/app.onvela.app.png")
endforeach()
add_custom_command(
  OUTPUT "${ico}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/make_ico.py" "${ico}" ${icon_pngs}
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/make_ico.py" ${icon_pngs}
  COMMENT "Making the Windows icon"
  VERBATIM)
configure_file(src/shell/win32/onvela.rc.in "${CMAKE_BINARY_DIR}/generated/onvela.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/onvela.rc" PROPERTIES
  OBJECT_DEPENDS "${ico};${PROJECT_SOURCE_DIR}/src/shell/win32/onvela.manifest")

# How a missing runtime is told is the exe's own part: a message box here, stderr in the headless
# test build (tests/windows/unit_tests.cmake).
add_executable(onvela WIN32 $<TARGET_OBJECTS:onvela_page> "${CMAKE_BINARY_DIR}/generated/onvela.rc"
                            src/shell/win32/runtime_missing_box_win.cpp)
target_link_libraries(onvela PRIVATE onvela_main)
set_target_properties(onvela PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_custom_command(TARGET onvela POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${ONVELA_WEBVIEW2_DIR}/x64/WebView2Loader.dll"
          "${CMAKE_BINARY_DIR}/WebView2Loader.dll")

# build-win/Onvela-VERSION-win-x64.zip: the exe and the loader, nothing else.
set(ONVELA_WIN_ZIP "${CMAKE_BINARY_DIR}/Onvela-${PROJECT_VERSION}-win-x64.zip")
add_custom_command(
  OUTPUT "${ONVELA_WIN_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${ONVELA_WIN_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E tar cf "${ONVELA_WIN_ZIP}" --format=zip onvela.exe WebView2Loader.dll
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  DEPENDS onvela
  COMMENT "Packing ${ONVELA_WIN_ZIP}"
  VERBATIM)
add_custom_target(onvela_zip ALL DEPENDS "${ONVELA_WIN_ZIP}")

# build-win/Onvela-VERSION-x64.msi: the same two files, installed for one user (packaging/windows/).
find_program(ONVELA_WIXL wixl)
find_program(ONVELA_MSIBUILD msibuild)
if(NOT ONVELA_WIXL OR NOT ONVELA_MSIBUILD)
  message(FATAL_ERROR "The MSI needs wixl and msitools (scripts/setup installs them)")
endif()
set(ONVELA_WIN_MSI "${CMAKE_BINARY_DIR}/Onvela-${PROJECT_VERSION}-x64.msi")
set(msi_dir "${PROJECT_SOURCE_DIR}/packaging/windows")
add_custom_command(
  OUTPUT "${ONVELA_WIN_MSI}"
  COMMAND Python3::Interpreter "${msi_dir}/build_msi.py" --version ${PROJECT_VERSION}
          --exe-dir "${CMAKE_BINARY_DIR}" --icon "${ico}" --out "${ONVELA_WIN_MSI}"
  DEPENDS onvela "${msi_dir}/build_msi.py" "${msi_dir}/onvela.wxs" "${msi_dir}/actions.js.in"
          "${PROJECT_SOURCE_DIR}/src/shell/win32/runtime_missing.h" "${ico}"
  COMMENT "Building ${ONVELA_WIN_MSI}"
  VERBATIM)
add_custom_target(onvela_msi ALL DEPENDS "${ONVELA_WIN_MSI}")

enable_testing()
include(tests/windows/unit_tests.cmake)
