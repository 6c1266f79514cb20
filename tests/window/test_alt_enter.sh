#!/usr/bin/env bash
# Alt+Enter switches from fullscreen to a 640 x 480 window and back, once per press, and a
# resize of the window rebuilds its surfaces at the new size while the show goes on.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
start_show
win=$(show_window) || fail "no window"
geometry() { window_geometry "$(find_window)"; }
wait_geometry "1024 768" 5 || fail "not fullscreen at start: $(geometry)"
alt_enter
wait_geometry "640 480" 5 || fail "Alt+Enter did not give a 640x480 window: $(geometry)"
kill -0 "$SHOW_PID" || fail "the show ended"

# A resize: the show follows the window's new size and draws into it.
xdotool windowsize "$(find_window)" 800 600
wait_geometry "800 600" 5 || fail "resize did not hold: $(geometry)"
read -r x y < <(xwininfo -id "$(find_window)" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}')
shows_picture "600x400+$x+$y" || fail "nothing drawn after the resize"
kill -0 "$SHOW_PID" || fail "the show ended after a resize"

sleep 1
alt_enter
wait_geometry "1024 768" 5 || fail "Alt+Enter did not return to fullscreen: $(geometry)"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
grep -q Error "$WORK/show.err" && fail "an error was reported: $(cat "$WORK/show.err")"
echo ok
