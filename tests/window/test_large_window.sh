#!/usr/bin/env bash
# In a window larger than the 640 x 480 image the show is black beside and below the
# image, in every look, while the image itself goes on changing. The canvas memory there
# holds the working frame and what other sizes left, which must never be shown.
. "$(dirname "$0")/lib.sh"
start_display 1280x1024x24
start_show
show_window >/dev/null || fail "no window; $(cat "$WORK/show.err")"
geometry() { window_geometry "$(find_window)"; }
wait_geometry "1280 1024" 5 || fail "not fullscreen at start: $(geometry)"
alt_enter
wait_geometry "640 480" 5 || fail "Alt+Enter did not give a 640x480 window: $(geometry)"
# Each size leaves the canvas laid out at its own stride for the next one to show.
for size in "1000 700" "900 760" "1100 500"; do
  read -r w h <<<"$size"
  xdotool windowsize "$(find_window)" "$w" "$h"
  wait_geometry "$w $h" 5 || fail "resize to ${w}x$h did not hold: $(geometry)"
  read -r x y < <(window_origin)
  changing "640x480+$x+$y" || fail "${w}x$h: the image does not change"
  for look in $(seq 5); do
    is_black "$((w - 640))x$h+$((x + 640))+$y" || fail "${w}x$h: not black right of the image"
    is_black "640x$((h - 480))+$x+$((y + 480))" || fail "${w}x$h: not black below the image"
    sleep 0.2
  done
done
kill -0 "$SHOW_PID" || fail "the show ended"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
