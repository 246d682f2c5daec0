# The Debian package of the Linux build: `cmake --build --preset linux --target package` makes
# velmor_<version>_amd64.deb in the build folder, with CPack's DEB generator.
#
#   /usr/lib/velmor/Velmor.scr              the saver
#   /usr/lib/velmor/modules/velmor-atk.so   its screen readers' module, loaded only where an
#                                           accessibility bus is there (its libraries are only
#                                           recommended; a folder of its own, which ldconfig
#                                           has no business with)
#   /usr/lib/velmor/velmor-session          what every session starts: it hands the idle watch to
#                                           xss-lock, swayidle or the GNOME watcher
#   /usr/lib/velmor/velmor-wayland-globals  its helper that lists a compositor's protocols
#   /usr/lib/velmor/velmor-logind-session   its helper that names the login session for xss-lock
#   /usr/lib/velmor/velmor-x11-idle         the idle watch of an X11 session without one
#   /usr/lib/velmor/velmor-gnome-idle       the GNOME watcher, where the build has it
#   /usr/lib/velmor/velmor.bat              a link to /etc/velmor/velmor.bat, the admin's file,
#                                           which the package never ships, changes or removes
#   /etc/xdg/autostart/velmor.desktop       every session runs velmor-session
#   /etc/sway/config.d/velmor.conf          ... and sway, which runs no autostart entries
#   /etc/default/velmor                     the idle time, VELMOR_IDLE_SECONDS
#   /usr/share/doc/velmor/                  copyright, changelog, a harmless velmor.bat example
if(WIN32 OR NOT TARGET screensav)
  return()
endif()

set(debian ${PROJECT_SOURCE_DIR}/packaging/linux)
set(staging ${CMAKE_BINARY_DIR}/packaging)
set(VELMOR_DEB_VERSION ${PROJECT_VERSION})
file(WRITE ${CMAKE_BINARY_DIR}/velmor-deb-version.txt "${VELMOR_DEB_VERSION}\n")
# One package in the build folder: an earlier version's goes when the version changes.
file(GLOB earlier ${CMAKE_BINARY_DIR}/velmor_*.deb)
list(FILTER earlier EXCLUDE REGEX "/velmor_${VELMOR_DEB_VERSION}_[^/]*\\.deb$")
if(earlier)
  file(REMOVE ${earlier})
endif()

# Debian wants what it installs root-owned, 0755 for folders, and a stripped, hardened binary.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(binaries screensav velmor-wayland-globals velmor-logind-session velmor-x11-idle)
if(TARGET velmor-gnome-idle)
  list(APPEND binaries velmor-gnome-idle)
endif()
foreach(binary ${binaries} velmor-atk)
  target_compile_options(${binary} PRIVATE -fstack-protector-strong -D_FORTIFY_SOURCE=2)
  target_link_options(${binary} PRIVATE -Wl,-z,relro,-z,now)
endforeach()

file(MAKE_DIRECTORY ${staging})
file(CREATE_LINK /etc/velmor/velmor.bat ${staging}/velmor.bat SYMBOLIC)
configure_file(${debian}/changelog.in ${staging}/changelog @ONLY)
add_custom_command(OUTPUT ${staging}/changelog.gz
  COMMAND gzip -9nf -k ${staging}/changelog
  DEPENDS ${staging}/changelog VERBATIM)
add_custom_target(velmor_changelog ALL DEPENDS ${staging}/changelog.gz)

set(regular_file OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS ${binaries} RUNTIME DESTINATION lib/velmor)
install(TARGETS velmor-atk LIBRARY DESTINATION lib/velmor/modules PERMISSIONS ${regular_file})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/session/velmor-session.sh DESTINATION lib/velmor
        RENAME velmor-session)
install(FILES ${debian}/default DESTINATION /etc/default RENAME velmor
        PERMISSIONS ${regular_file})
install(FILES ${staging}/velmor.bat DESTINATION lib/velmor)
install(FILES ${debian}/velmor.desktop DESTINATION /etc/xdg/autostart PERMISSIONS ${regular_file})
install(FILES ${debian}/sway.conf DESTINATION /etc/sway/config.d RENAME velmor.conf
        PERMISSIONS ${regular_file})
install(FILES ${debian}/copyright ${staging}/changelog.gz ${debian}/velmor.bat.example
        DESTINATION share/doc/velmor PERMISSIONS ${regular_file})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VERSION ${VELMOR_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver that closes the web client of an idle workstation")
# CPack puts the summary first and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmor blanks the screen with one wandering picture and counts down from ten
in a small dialog. Unless somebody presses STOP SHUTDOWN!, it then runs the
machine's own /etc/velmor/velmor.bat, which closes the web client. Every
desktop session starts it when the workstation has been idle for the time set
in /etc/default/velmor: X11 sessions through xss-lock, Wayland sessions on
KDE Plasma, sway and other wlroots compositors through swayidle (the saver
runs under Xwayland), GNOME through its own idle monitor.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmor maintainers <velmor@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Every library the programs link (FLTK, the C++ runtime, X's) is found by dpkg-shlibdeps, with
# the version its symbols need; only the programs they run are named here. xset sets the X
# server's idle time; flock (util-linux, essential) keeps one saver at a time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xss-lock, swayidle, x11-xserver-utils")
# The screen readers' module links nothing itself (dpkg-shlibdeps finds no library in it): the
# saver loads GLib, ATK and the AT-SPI bridge at run time where a reader can be.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libatk-bridge2.0-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The autostart entries and the idle time are configuration: an admin's change outlives upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian}/conffiles)
include(CPack)
