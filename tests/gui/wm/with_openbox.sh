#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 1366x768, the screen a small laptop has;
# VANTREL_WM_SCREEN=1920x1080 for another)
# under openbox, so that the windows are stacked, framed and focused by a real window manager
# as on a user's desktop. The display is the first free one (Xvfb picks it); the server and the
# window manager are ended when the command returns. Exits 77, which the test counts as
# skipped, when either of them is not installed or does not start.
set -u

skip() {
  echo "SKIPPED: $1 (scripts/bootstrap installs xvfb, openbox, x11-utils and xdotool)"
  exit 77
}

for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

work=$(mktemp -d)
xvfb_pid=""
openbox_pid=""
finish() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' INT TERM

# Xvfb writes the number of the display it took to descriptor 3: no race with another run
# looking for a free one at the same time.
Xvfb -displayfd 3 -screen 0 "${VANTREL_WM_SCREEN:-1366x768}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q '^[0-9]' "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
number=$(head -n 1 "$work/display" 2>/dev/null)
if [ -z "$number" ]; then
  cat "$work/xvfb.log"
  skip "Xvfb did not start"
fi
export DISPLAY=":$number"

openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$work/openbox.log" 2>&1 &
openbox_pid=$!
# The window manager is up once it names its check window on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$openbox_pid" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  cat "$work/openbox.log"
  skip "openbox did not start on $DISPLAY"
fi

echo "Xvfb $DISPLAY with openbox"
QT_QPA_PLATFORM=xcb "$@"
