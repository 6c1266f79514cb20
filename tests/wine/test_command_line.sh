#!/usr/bin/env bash
# trelvin.exe's command line under Wine: --version shows a box titled "trelvin" and ends
# with code 0 once it is dismissed, a word it does not know shows one and ends with code 2,
# and --window starts the show in its window on a display that offers 640 x 480, which
# stays in the desktop's mode.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
add_mode 640x480
# box TITLE: the id of a message box with that title (10 s at most).
box() {
  local i id
  for i in $(seq 100); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
for words in "--version 0" "--flashy 2"; do
  read -r word code <<<"$words"
  start_show "$SHOW" "$word"
  id=$(box trelvin) || fail "$word: no box titled trelvin; stderr: $(show_errors)"
  xdotool search --name '^Error$' >/dev/null 2>&1 && fail "$word: a box titled Error"
  dismiss_box "$id" || fail "$word: the box could not be dismissed"
  wait_exit 5 || fail "$word: the show did not end after the box"
  [ "$RC" = "$code" ] || fail "$word: exit code $RC, not $code"
done
start_show "$SHOW" --window
win=$(show_window) || fail "--window: no window; stderr: $(show_errors)"
sleep 0.5
[ "$(current_mode)" = 1024x768 ] || fail "--window: the display mode changed to $(current_mode)"
read -r w h < <(window_geometry "$win")
[ "$w" -lt 640 ] && [ "$h" -lt 480 ] && [ "$w" -gt 600 ] && [ "$h" -gt 400 ] ||
  fail "--window: the client area is ${w}x${h}, not that of a 640x480 window"
timeout 5 xdotool windowfocus "$win" 2>/dev/null; sleep 0.2
press Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
