#!/usr/bin/env bash
# A display with no mode of the search and no sound device: the show opens in a 640 x 480
# window with its title and no message, DirectSound fails and the show runs silent,
# drawing into the window; closing the window ends it with code 0.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
start_show "$FAULTS" none  # the show, telling what its backend went through
win=$(show_window) || fail "no window titled \"trelvin directDraw window\"; stderr: $(show_errors)"
sleep 0.5
[ "$(current_mode)" = 1024x768 ] || fail "the display mode changed to $(current_mode)"
read -r x y w h < <(xwininfo -id "$win" |
  awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
[ "$w" -lt 640 ] && [ "$h" -lt 480 ] && [ "$w" -gt 600 ] && [ "$h" -gt 400 ] ||
  fail "the window's client area is ${w}x${h}, not that of a 640x480 window"
shows_picture "${w}x${h}+$x+$y" || fail "nothing drawn in the window"
show_errors | grep -qx "no sound device" || fail "DirectSound did not fail: $(show_errors)"
xdotool search --name '^Error$' >/dev/null 2>&1 && fail "a message box is shown"
sleep 1
kill -0 "$SHOW_PID" || fail "the silent show ended"
wmctrl -c "trelvin directDraw window" || fail "wmctrl could not close the window"
wait_exit 5 || fail "closing the window did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
