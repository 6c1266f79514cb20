#!/usr/bin/env bash
# Surfaces the system takes away (another program took the display): the frame that finds
# them lost is dropped, they are restored, and the show goes on drawing with no message.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
add_mode 640x480
start_show "$FAULTS" lose-surfaces
show_window >/dev/null || fail "no window; stderr: $(show_errors)"
wait_mode 640x480 10 || fail "not fullscreen: $(current_mode)"
for i in $(seq 50); do
  show_errors | grep -qx "surfaces restored" && break
  sleep 0.1
done
show_errors | grep -qx "surfaces lost" || fail "the surfaces were never lost: $(show_errors)"
show_errors | grep -qx "surfaces restored" || fail "the lost surfaces were not restored: $(show_errors)"
sleep 1
shows_picture 640x480+0+0 || fail "nothing shown after the restore"
a=$(import -window root -format '%#' info: 2>/dev/null); sleep 1
b=$(import -window root -format '%#' info: 2>/dev/null)
[ "$a" != "$b" ] || fail "the picture stands still after the restore"
show_errors | grep -q "message box" && fail "a message was shown: $(show_errors)"
press Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
