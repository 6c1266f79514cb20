#!/usr/bin/env bash
# No cursor over the fullscreen show, even after windowed resizes: each windowed reopen
# shows the cursor once more and entering fullscreen hides it only once, so it is the
# answer to the cursor request on every pointer move that keeps it hidden. In the window
# the arrow shows, which proves the check sees a cursor where there is one.
. "$(dirname "$0")/lib.sh"
CURSOR=$BIN/trelvin-cursor-image
[ -x "$CURSOR" ] || fail "no $CURSOR (needs libxfixes-dev)"
start_display 1024x768x24
start_show
show_window >/dev/null || fail "no window; $(cat "$WORK/show.err")"
geometry() { window_geometry "$(find_window)"; }
# cursor_after_move X Y none|some: moves the pointer about (X, Y) and prints how many
# cursor pixels show, as soon as that is the wanted answer or after five seconds.
cursor_after_move() {
  local want=$3 i n
  for i in $(seq 25); do
    xdotool mousemove "$1" "$2"; sleep 0.1; xdotool mousemove "$(($1 + 1))" "$(($2 + 1))"; sleep 0.1
    n=$("$CURSOR") || fail "cannot read the cursor image"
    if [ "$want" = none ]; then [ "$n" = 0 ] && break; else [ "$n" != 0 ] && break; fi
  done
  echo "$n"
}
wait_geometry "1024 768" 5 || fail "not fullscreen at start: $(geometry)"
n=$(cursor_after_move 500 400 none)
[ "$n" = 0 ] || fail "a cursor of $n pixels over the fullscreen show at start"

alt_enter
wait_geometry "640 480" 5 || fail "Alt+Enter did not give a 640x480 window: $(geometry)"
for size in "700 500" "800 600" "660 520"; do
  read -r w h <<<"$size"
  xdotool windowsize "$(find_window)" "$w" "$h"
  wait_geometry "$w $h" 5 || fail "resize to ${w}x$h did not hold: $(geometry)"
done
read -r x y < <(window_origin)
n=$(cursor_after_move $((x + 300)) $((y + 200)) some)
[ "$n" != 0 ] || fail "no cursor over the window: the check cannot see cursors"

alt_enter
wait_geometry "1024 768" 5 || fail "Alt+Enter did not return to fullscreen: $(geometry)"
n=$(cursor_after_move 500 400 none)
[ "$n" = 0 ] || fail "a cursor of $n pixels over the fullscreen show after the resizes"

kill -0 "$SHOW_PID" || fail "the show ended"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
