#!/usr/bin/env bash
# On a 16-bit display the show runs and draws through the 5-6-5 converter. (The colours
# themselves flicker with the show's random tint, so the check is that a varied picture
# shows; the converter's values are checked by the unit tests.)
. "$(dirname "$0")/lib.sh"
start_display 1024x768x16
start_show
win=$(show_window) || fail "no window; $(cat "$WORK/show.err")"
sleep 0.5
[ "$(xdpyinfo | awk '/depth of root window/{print $5}')" = 16 ] || fail "the display is not 16-bit"
sleep 2
shows_picture 1024x768+0+0 || fail "nothing shown"
colours=$(root_colours 1024x768+0+0)
[ "$colours" -gt 4 ] || fail "only $colours colours shown"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
