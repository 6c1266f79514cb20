#!/usr/bin/env bash
# The show starts fullscreen, its window carries the title, and Escape ends it with code 0
# within a second.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
start_show
win=$(show_window) || fail "no window; stderr: $(cat "$WORK/show.err")"
sleep 0.5
read -r w h < <(window_geometry "$win")
[ "$w" = 1024 ] && [ "$h" = 768 ] || fail "fullscreen window is ${w}x${h}, not the desktop's 1024x768"
timeout 5 xdotool windowfocus "$win" 2>/dev/null; sleep 0.2; xdotool keydown Escape; sleep 0.1; xdotool keyup Escape  # a press as long as a hand makes it
wait_exit 1 || fail "the show did not end within a second of Escape (focus: $(xdotool getwindowfocus 2>&1), window: $win, windows: $(xdotool search --name trelvin | tr "\n" " "))"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
