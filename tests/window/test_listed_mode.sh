#!/usr/bin/env bash
# Where the display lists 640 x 480, fullscreen still leaves the monitor in the desktop's
# mode: the picture is the 640 x 480 image scaled by the largest whole number that fits
# (2 on 1400 x 1050), in the middle, black around it.
. "$(dirname "$0")/lib.sh"
start_display 1400x1050x24
xrandr --newmode 640x480 25.175 640 656 752 800 480 490 492 525 >/dev/null 2>&1
xrandr --addmode screen 640x480 || fail "xrandr could not add 640x480"
start_show
win=$(show_window) || fail "no window; $(cat "$WORK/show.err")"
wait_geometry "1400 1050" 5 || fail "not fullscreen on the desktop: $(window_geometry "$(find_window)")"
mode=$(xrandr | awk '/\*/{print $1}')
[ "$mode" = 1400x1050 ] || fail "the display mode is $mode, not the desktop's 1400x1050"
shows_picture 1280x960+60+45 || fail "nothing shown"
for look in $(seq 3); do
  for strip in 60x1050+0+0 60x1050+1340+0 1400x45+0+0 1400x45+0+1005; do
    is_black "$strip" || fail "the border $strip is not black: not scaled by 2 in the middle"
  done
  sleep 0.2
done
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
mode=$(xrandr | awk '/\*/{print $1}')
[ "$mode" = 1400x1050 ] || fail "the display mode is $mode after the show"
echo ok
