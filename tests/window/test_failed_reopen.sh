#!/usr/bin/env bash
# A resize whose reopen fails (the build whose surfaces stop at 800 pixels a side) leaves
# the window without a picture. The show then waits for every refresh instead of spinning
# a core, and the window still answers a resize and Alt+Enter, which bring the picture back.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
SHOW=$BIN/trelvin-small-surfaces
start_show
show_window >/dev/null || fail "no window; $(cat "$WORK/show.err")"
geometry() { window_geometry "$(find_window)"; }
wait_geometry "1024 768" 5 || fail "not fullscreen at start: $(geometry)"
alt_enter
wait_geometry "640 480" 5 || fail "Alt+Enter did not give a 640x480 window: $(geometry)"

# Too large for the surfaces: the reopen fails and the window's content holds still.
fail_resize() {
  xdotool windowsize "$(find_window)" 900 600
  wait_geometry "900 600" 5 || fail "resize did not hold: $(geometry)"
  read -r x y < <(window_origin)
  frozen "900x600+$x+$y" || fail "the picture still changes after a failed reopen"
  kill -0 "$SHOW_PID" || fail "the show ended after a failed reopen"
}
fail_resize
# About 60 waits a second are due; a spinning loop makes next to none. The margin is wide
# for a machine busy with other work.
before=$(main_thread_waits)
sleep 2
waits=$(( $(main_thread_waits) - before ))
[ "$waits" -ge 30 ] || fail "only $waits waits in 2 s with nothing shown: the loop spins"

# A resize the surfaces can take brings the picture back.
xdotool windowsize "$(find_window)" 700 500
wait_geometry "700 500" 5 || fail "second resize did not hold: $(geometry)"
read -r x y < <(window_origin)
changing "600x400+$x+$y" || fail "no picture after resizing back"

# So does Alt+Enter, from a window left without a picture again.
fail_resize
alt_enter
wait_geometry "1024 768" 5 || fail "Alt+Enter did not return to fullscreen: $(geometry)"
changing "1024x768+0+0" || fail "no picture after Alt+Enter"

xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
grep -q Error "$WORK/show.err" && fail "an error was reported: $(cat "$WORK/show.err")"
echo "ok ($waits waits in 2 s without a picture)"
