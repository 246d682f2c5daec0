#!/bin/sh
# velmor-session: what every desktop session starts, from /etc/xdg/autostart/velmor.desktop.
# It finds out what kind of session it is in and replaces itself with the part of the desktop
# that keeps the idle time there: xss-lock on X11 (or, without a login session, the helper
# velmor-x11-idle), swayidle where the Wayland compositor speaks an idle protocol, the GNOME
# watcher on GNOME. It watches nothing itself, so the session's end ends whatever it became. The
# saver and the helpers are the files beside it. sway runs no autostart entries: there the
# package's /etc/sway/config.d/velmor.conf starts it.
set -u
# Descriptors 0-2 open (on /dev/null where one is closed) before anything is started: a
# connection of what this becomes would otherwise take a closed one's number.
[ -e /proc/self/fd/0 ] || exec </dev/null
[ -e /proc/self/fd/1 ] || exec >/dev/null
[ -e /proc/self/fd/2 ] || exec 2>/dev/null

defaults=/etc/default/velmor
default_idle=600

say() {
  printf 'velmor-session: %s\n' "$*" >&2
}

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P) || {
  say "cannot find its own folder ($0); Velmor will not start on idle in this session"
  exit 0
}
saver=$here/Velmor.scr

# Ends this session's part in Velmor, saying why in the session log.
not_here() {
  say "$*; Velmor will not start on idle in this session"
  exit 0
}

# Sets `idle` from the VELMOR_IDLE_SECONDS line of the defaults file (the last one, as the shell
# would). The file is read as text, never run: sourcing it would run whatever it holds in every
# user's session.
read_idle_seconds() {
  idle=$default_idle
  [ -e "$defaults" ] || return 0
  if ! [ -r "$defaults" ]; then
    say "cannot read $defaults; the idle time is $idle seconds"
    return 0
  fi
  seen= found=
  cr=$(printf '\r')
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%"$cr"}  # a file saved with Windows line ends
    line=${line#"${line%%[![:blank:]]*}"}
    case $line in
      export[[:blank:]]*) line=${line#export}; line=${line#"${line%%[![:blank:]]*}"} ;;
    esac
    case $line in
      VELMOR_IDLE_SECONDS=*) seen=1 found=${line#VELMOR_IDLE_SECONDS=} ;;
      # The shell would run this as a command, not set anything: say so rather than guess.
      VELMOR_IDLE_SECONDS[[:blank:]]*=*)
        say "VELMOR_IDLE_SECONDS in $defaults has blanks around its = ($line), which the shell" \
            "would not take as a setting: the line is ignored" ;;
    esac
  done <"$defaults"
  [ -n "$seen" ] || return 0
  # A comment after the value, the blanks before it, then one pair of quotes around it.
  value=${found%%[[:blank:]]#*}
  value=${value%"${value##*[![:blank:]]}"}
  case $value in
    \"*\") value=${value#\"}; value=${value%\"} ;;
    \'*\') value=${value#\'}; value=${value%\'} ;;
  esac
  # Digits only, read as decimal (the shell's arithmetic would take 0600 for octal).
  case $value in
    '' | *[!0-9]*) digits= ;;
    *) digits=$value
       while [ "${#digits}" -gt 1 ] && [ "${digits#0}" != "$digits" ]; do digits=${digits#0}; done ;;
  esac
  if [ -n "$digits" ] && [ "${#digits}" -le 5 ] && [ "$digits" -ge 1 ] && [ "$digits" -le 86400 ]
  then
    idle=$digits
  else
    say "VELMOR_IDLE_SECONDS in $defaults is not a whole number of seconds from 1 to 86400" \
        "($found); the idle time is $idle seconds"
  fi
}

# GNOME keeps its idle time in the compositor, on D-Bus, on Wayland and on X11 alike.
start_gnome() {
  watcher=$here/velmor-gnome-idle
  [ -x "$watcher" ] || not_here "this is a GNOME session and $watcher is not installed"
  exec "$watcher" --idle-seconds "$idle" -- "$saver" /s
}

# The compositor itself says whether it keeps an idle time that swayidle can watch.
start_wayland() {
  globals=$("$here/velmor-wayland-globals") ||
    not_here "the Wayland compositor (WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}) cannot be reached"
  printf '%s\n' "$globals" | grep -qx -e ext_idle_notifier_v1 -e org_kde_kwin_idle ||
    not_here "this Wayland compositor offers no idle protocol (ext-idle-notify-v1 or org_kde_kwin_idle)"
  [ -n "${DISPLAY:-}" ] || not_here "this Wayland session has no Xwayland (DISPLAY is not set)"
  [ -d "${XDG_RUNTIME_DIR:-}" ] || not_here "XDG_RUNTIME_DIR is not set"
  command -v swayidle >/dev/null 2>&1 || not_here "swayidle is not installed"
  # One saver at a time: a timeout that comes while a saver still runs (the user moved the mouse
  # during the countdown, then left again) finds the lock taken and starts nothing. (swayidle's
  # -w would instead stall its event loop until the saver ends, then act on the idle periods
  # that passed meanwhile.) swayidle hands the command to sh; the paths reach it through the
  # environment, never quoted into it. -C /dev/null: the user's own swayidle configuration
  # belongs to the user's own swayidle, not to a second copy of its events in ours.
  VELMOR_SAVER=$saver
  VELMOR_SAVER_LOCK=$XDG_RUNTIME_DIR/velmor-saver.lock
  export VELMOR_SAVER VELMOR_SAVER_LOCK
  exec swayidle -C /dev/null \
    timeout "$idle" 'exec flock -n "$VELMOR_SAVER_LOCK" "$VELMOR_SAVER" /s'
}

# xss-lock starts the saver when the X server's idle time is reached, one at a time, and answers
# the login manager's lock requests. Its --ignore-sleep: the saver is for idle workstations, not
# for every suspend. It is given the session: one that a desktop started as a systemd user unit,
# outside the session's scope, cannot find its session by its own process, and xss-lock without
# one aborts after the first idle period. Without a login session at all, velmor-x11-idle still
# starts the saver on every idle period.
start_x11() {
  # X's own blanking would hide the countdown: keep the idle time, drop the blanking.
  xset s "$idle" "$idle" s noblank s noexpose ||
    not_here "xset could not set the idle time of the X display $DISPLAY"
  if ! command -v xss-lock >/dev/null 2>&1; then
    why="xss-lock is not installed"
  elif session=$("$here/velmor-logind-session" 2>&1); then
    exec xss-lock --ignore-sleep --session "$session" -- "$saver" /s
  else
    why="no login session for xss-lock: ${session#velmor-logind-session: }"
  fi
  say "$why; Velmor starts on idle, but cannot answer lock requests (loginctl lock-session)"
  exec "$here/velmor-x11-idle" -- "$saver" /s
}

read_idle_seconds
case ${XDG_CURRENT_DESKTOP:-} in
  *GNOME*) start_gnome ;;
esac
# A Wayland session's DISPLAY is Xwayland's, which keeps no idle time: never xss-lock there.
if [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
  start_wayland
elif [ -n "${DISPLAY:-}" ]; then
  start_x11
fi
not_here "it has neither a Wayland compositor nor an X display" \
         "(XDG_SESSION_TYPE=${XDG_SESSION_TYPE:-})"
