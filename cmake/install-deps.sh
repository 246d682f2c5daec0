#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that are missing.
# Usage: cmake/install-deps.sh run|test|bench
set -eu
packages=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev libfltk1.3-dev x11-utils
          libx11-dev libxrandr-dev libxss-dev libglib2.0-dev libwayland-dev pkg-config libatk1.0-dev
          libatk-bridge2.0-dev)
# What the end-to-end tests drive and look with.
e2e=(python3 xvfb xdotool x11-utils imagemagick tesseract-ocr openbox wmctrl procps
     tint2 xfwm4 xfce4-panel xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
     gnome-shell dbus libglib2.0-bin sway xwayland grim wtype util-linux kwin-wayland
     kde-spectacle faketime weston)
# The desktops the saver must come in front of, with a user's program (xterm) in use: X11 window
# managers and their panels (kwin_x11 draws its frames with breeze; marco aborts without
# mate-settings-daemon's schemas; twm ends at its start without the X core fonts, which the X
# server only recommends).
desktops=(xterm i3-wm icewm fluxbox kwin-x11 kwin-style-breeze marco mate-panel
          mate-settings-daemon-common xmonad jwm awesome twm xfonts-base cwm)
windows=(g++-mingw-w64-x86-64-posix wine wine64 msitools wixl osslsigncode openssl)
# The Debian package (CPack's DEB generator, dpkg-shlibdeps, lintian) and the saver started on
# idle by xss-lock on a real Xorg server, with a logind mock on a private D-Bus.
package=(dpkg-dev fakeroot file lintian xss-lock xserver-xorg-core xserver-xorg-video-dummy
         x11-xserver-utils x11-utils dbus python3-dbusmock gzip)
# The GNOME watcher's suites: mocks on a private D-Bus (python3-gi, python3-dbusmock), and
# gnome-shell itself, headless on Wayland with Xwayland and as the window manager of Xvfb.
gnome=(dbus python3-gi python3-dbusmock gnome-shell xwayland xvfb imagemagick)
# The installed package's session entry on headless Wayland compositors, with Xwayland: sway as
# an unprivileged user (wtype for its input, grim for its screenshots) and kwin (spectacle).
wayland=(swayidle sway xwayland wtype grim kwin-wayland kde-spectacle qtwayland5)
# The saver's journal entries, read back from a systemd-journald of the test's own (journalctl)
# in a mount namespace (unshare) where the machine runs none.
journal=(systemd util-linux)
# Screen readers: Orca on the accessibility bus, speaking through speech-dispatcher's generic
# module (which opens ALSA's null device), and AT-SPI from Python.
a11y=(orca speech-dispatcher speech-dispatcher-audio-plugins at-spi2-core python3-pyatspi dbus
      xvfb x11-utils xdotool procps)
# The fuzzers, the sanitizer build and the leak check.
robustness=(clang libclang-rt-14-dev valgrind)
# The benchmarks alone (./run-bench, never the tests): the outside stopwatch's XTest, and the
# screen blankers and lockers the saver is measured against.
bench=(libxtst-dev xscreensaver xsecurelock i3lock suckless-tools)
tests=("${e2e[@]}" "${desktops[@]}" "${windows[@]}" "${robustness[@]}" "${package[@]}"
       "${gnome[@]}" "${wayland[@]}" "${journal[@]}" "${a11y[@]}")
case "${1:-test}" in
  run) ;;
  test) packages+=("${tests[@]}") ;;
  bench) packages+=("${tests[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=
[ "$(id -u)" = 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
