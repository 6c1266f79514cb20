#!/usr/bin/env bash
# With only 1280 x 960 offered (the build that emulates no modes), the show runs at 1280 x 960: the
# 640 x 480 image in the top-left quarter, the other three quarters black in every look
# (the canvas there holds the working frame), nothing read or written past the image
# buffers.
. "$(dirname "$0")/lib.sh"
start_display 1280x960x24
SHOW=$SHOW_REAL_MODES
start_show
win=$(show_window) || fail "no window; $(cat "$WORK/show.err")"
wait_geometry "1280 960" 5 || fail "window is $(window_geometry "$(find_window)")"
shows_picture 640x480+0+0 || fail "the image is not in the top-left quarter"
for look in $(seq 5); do
  for quarter in 640x480+640+0 640x480+0+480 640x480+640+480; do
    is_black "$quarter" || fail "the quarter $quarter is not black"
  done
  sleep 0.2
done
kill -0 "$SHOW_PID" || fail "the show ended"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
