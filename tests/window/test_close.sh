#!/usr/bin/env bash
# Closing the window (a close request from the window manager) ends the show with code 0.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
start_show
win=$(show_window) || fail "no window"
sleep 1
wmctrl -c 'trelvin directDraw window'
wait_exit 3 || fail "the show did not end after the close request"
[ "$RC" = 0 ] || fail "exit code $RC"
# The show writes to standard error only to report a failure. ALSA notes there that this
# display has no sound card; any other line fails the test.
reported=$(grep -v '^ALSA lib ' "$WORK/show.err" || true)
[ -z "$reported" ] || fail "the show reported: $reported"
echo ok
