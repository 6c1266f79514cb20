#!/usr/bin/env bash
# Where the display offers 640 x 480, the show takes it in fullscreen: the window with its
# title covers the screen and shows the show's picture 1:1. Alt+Enter switches to a
# 640 x 480 window on the desktop's own mode and back to 640 x 480, once per press, and
# Escape ends the show with code 0 and gives the desktop its mode back.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
add_mode 640x480
start_show
win=$(show_window) || fail "no window titled \"trelvin directDraw window\"; stderr: $(show_errors)"
wait_mode 640x480 10 || fail "the display mode is $(current_mode), not 640x480"
wait_geometry "640 480" 5 || fail "the fullscreen window is $(window_geometry "$(find_window)"), not 640x480"
shows_picture 640x480+0+0 || fail "nothing shown"

# The picture is the show's: its dot pattern, pixel for pixel, in many colours. A frame
# may be one flat colour (a flash), so any of several looks will do.
ok=""
for i in $(seq 10); do
  read -r bad colours < <(dot_pattern_faults 640x480+0+0)
  [ "$bad" = 0 ] && [ "$colours" -ge 64 ] && { ok=1; break; }
  sleep 0.3
done
[ -n "$ok" ] || fail "the screen does not show the show's dot pattern ($bad pairs out of pattern, $colours colours)"

# Alt+Enter: a window of the show's outer size, on the desktop's own mode.
press Alt_L Return
wait_mode 1024x768 5 || fail "Alt+Enter did not give the desktop its mode back: $(current_mode)"
read -r x y w h < <(xwininfo -id "$(find_window)" |
  awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
[ "$w" -lt 640 ] && [ "$h" -lt 480 ] && [ "$w" -gt 600 ] && [ "$h" -gt 400 ] ||
  fail "the window's client area is ${w}x${h}, not that of a 640x480 window"
shows_picture "${w}x${h}+$x+$y" || fail "nothing drawn in the window"
kill -0 "$SHOW_PID" || fail "the show ended"

sleep 0.5
press Alt_L Return
wait_mode 640x480 5 || fail "Alt+Enter did not return to 640x480: $(current_mode)"
shows_picture 640x480+0+0 || fail "nothing shown after the return to fullscreen"

press Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
wait_mode 1024x768 5 || fail "the desktop mode was not restored: $(current_mode)"
show_errors | grep -q Error && fail "an error was reported: $(show_errors)"
echo ok
