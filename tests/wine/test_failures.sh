#!/usr/bin/env bash
# The failures that end the show, each with its message and exit code 1:
# - no display at all: "cannot init screen" on standard error, as no box can be shown;
# - no DirectDraw device: "cannot init screen" in a message box;
# - Alt+Enter when no surfaces can be made any more: "window-switching failed", then, as the
#   way back fails too, "window-restore failed".
. "$(dirname "$0")/lib.sh"
( unset DISPLAY; exec timeout 60 "$WINE" "$SHOW" >"$WORK/nodisplay.out" 2>"$WORK/nodisplay.err" )
rc=$?
tr -d '\r' <"$WORK/nodisplay.err" | grep -qx "Error: cannot init screen" ||
  fail "no \"cannot init screen\" without a display: $(grep -v '^ALSA lib' "$WORK/nodisplay.err")"
[ "$rc" = 1 ] || fail "exit code $rc without a display"
# Wine's server and its desktop were started without a display: end them before one comes.
"$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w 2>/dev/null

start_display 1024x768x24

# The box is a real message box: the show waits in it until it is dismissed.
start_show "$FAULTS" no-display-device
box=$(error_box) || fail "no message box; stderr: $(show_errors)"
sleep 1
kill -0 "$SHOW_PID" || fail "the show ended before its message box was dismissed"
xdotool search --name '^trelvin directDraw window$' >/dev/null || fail "the window is gone under the box"
show_errors | grep -qx "message box: cannot init screen" || fail "the box is not \"cannot init screen\": $(show_errors)"
dismiss_box "$box" || fail "the message box could not be dismissed"
wait_exit 5 || fail "the show went on after \"cannot init screen\""
[ "$RC" = 1 ] || fail "exit code $RC after \"cannot init screen\""

start_show "$FAULTS" refuse-surfaces
show_window >/dev/null || fail "no window; stderr: $(show_errors)"
sleep 1
press Alt_L Return
box=$(error_box) || fail "no message box after Alt+Enter"
show_errors | grep -qx "message box: window-switching failed" || fail "the box is not \"window-switching failed\": $(show_errors)"
dismiss_box "$box" || fail "the first message box could not be dismissed"
box=$(error_box) || fail "no second message box; stderr: $(show_errors); windows: $(xwininfo -root -tree | grep -c Error)"
show_errors | grep -qx "message box: window-restore failed" || fail "the second box is not \"window-restore failed\": $(show_errors)"
kill -0 "$SHOW_PID" || fail "the show ended before its second message box was dismissed"
dismiss_box "$box" || fail "the second message box could not be dismissed"
wait_exit 5 || fail "the show went on after \"window-restore failed\""
[ "$RC" = 1 ] || fail "exit code $RC after \"window-restore failed\""
echo ok
