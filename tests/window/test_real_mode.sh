#!/usr/bin/env bash
# Where the display offers 640 x 480, fullscreen is a real mode switch, and the desktop's
# own mode comes back when the show ends.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
xrandr --newmode 640x480 25.175 640 656 752 800 480 490 492 525 >/dev/null 2>&1
xrandr --addmode screen 640x480 || fail "xrandr could not add 640x480"
start_show
win=$(show_window) || fail "no window"
sleep 0.5
mode=$(xrandr | awk '/\*/{print $1}')
[ "$mode" = 640x480 ] || fail "the display mode is $mode, not 640x480"
shows_picture 640x480+0+0 || fail "nothing shown"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
mode=$(xrandr | awk '/\*/{print $1}')
[ "$mode" = 1024x768 ] || fail "the desktop mode was not restored: $mode"
echo ok
