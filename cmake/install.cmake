# Installation onto a Linux desktop and the Debian package.
# `cmake --install build --prefix <prefix>` lays out the executable, the desktop entry, the
# AppStream metainfo and the application icon in the hicolor theme; `cpack` (from build/) packs the
# same files under /usr into onvela_<version>_<arch>.deb.
include(GNUInstallDirs)

set(ONVELA_APP_ID app.onvela.app)
set(ONVELA_DATA_DIR "${PROJECT_SOURCE_DIR}/data")
# The sizes data/icons/generate renders; the tray glyph itself is the scalable icon.
set(ONVELA_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS onvela RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The web process's display-only EGL driver and its manifest, where the host looks for them
# (../lib/onvela from the executable's folder).
install(TARGETS onvela_display_egl LIBRARY DESTINATION lib/onvela)
install(FILES "${CMAKE_BINARY_DIR}/onvela_display_egl.json" DESTINATION lib/onvela)
# Preloaded into the web process so that its page is no media player of the desktop's.
install(TARGETS onvela_no_media_player LIBRARY DESTINATION lib/onvela)
install(FILES "${ONVELA_DATA_DIR}/${ONVELA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${ONVELA_DATA_DIR}/${ONVELA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size IN LISTS ONVELA_ICON_SIZES)
  install(FILES "${ONVELA_DATA_DIR}/icons/hicolor/${size}x${size}/apps/${ONVELA_APP_ID}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/src/tray/icons/glyph.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${ONVELA_APP_ID}.svg")

# The Debian package. Its dependencies come from the libraries the executable links
# (dpkg-shlibdeps): WebKitGTK, GTK, libsoup (WebKitGTK needs it already), keybinder, dbusmenu-glib
# (the tray item's menu), brotli and what they need in turn.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME onvela)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Onvela)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pre-call readiness check in the tray")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web engine reaches cameras, microphones and speakers through GStreamer: the base and good
# plugins play and capture, the PipeWire and PulseAudio plugins reach the desktop's devices.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-pipewire | gstreamer1.0-pulseaudio, gstreamer1.0-pulseaudio")
# The calendar server is only suggested: KDE Plasma and Xfce desktops run without it, the host opens
# its client library at run time, and calendar addresses work without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "evolution-data-server")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://onvela.app/")
set(ONVELA_PACKAGE_MAINTAINER "Onvela maintainers <maintainers@onvela.app>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONVELA_PACKAGE_MAINTAINER}")
# CPack puts the summary first and indents these lines itself.
set(CPACK_PACKAGE_DESCRIPTION
    "Onvela tells you, just before a video call, whether your camera, microphone,
room noise, speaker and network are ready. Five checks run side by side in one
compact popover; their verdicts fold into one that the tray icon mirrors.
It needs an X11 desktop with a system tray.")
include(CPack)
