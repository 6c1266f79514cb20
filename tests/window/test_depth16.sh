#!/usr/bin/env bash
# On a 16-bit display the 5-6-5 converter draws the picture: the show's red comes out red.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x16
start_show
win=$(show_window) || fail "no window; $(cat "$WORK/show.err")"
sleep 0.5
# Count pure-red pixels in the first seconds, where the picture is red.
red=$(import -window root -crop 1024x768+0+0 +repage -depth 8 txt:- 2>/dev/null |
      grep -c -E '\((24[0-9]|25[0-5]),0,0\)')
[ "$red" -gt 1000 ] || fail "only $red pure red pixels"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
