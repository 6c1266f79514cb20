# Shared by the window tests: a private Xvfb display with a window manager, the show
# started on it, and small checks. Sourced with the show's path as $1 and the path of the
# show built for real display modes only as $2.
set -u
SHOW=$1
SHOW_REAL_MODES=${2:-}
BIN=$(dirname "$SHOW")  # the test builds of the show and the helpers lie beside it
WORK=$(mktemp -d)
XVFB_PID=""
WM_PID=""
SHOW_PID=""

fail() { echo "FAIL: $*" >&2; exit 1; }

cleanup() {
  [ -n "$SHOW_PID" ] && kill "$SHOW_PID" 2>/dev/null
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_display WIDTHxHEIGHTxDEPTH [wm]: a fresh Xvfb on a display number it picks itself
# (tests run in parallel, so no number is guessed), and openbox unless told "nowm".
start_display() {
  local screen=$1 wm=${2:-wm} i n=""
  Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$WORK/display" \
    >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for i in $(seq 100); do
    n=$(cat "$WORK/display" 2>/dev/null)
    [ -n "$n" ] && break
    sleep 0.1
  done
  [ -n "$n" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export DISPLAY=:$n
  for i in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  if [ "$wm" = wm ]; then
    openbox >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    sleep 0.5
  fi
}

start_show() {
  "$SHOW" "$@" >"$WORK/show.out" 2>"$WORK/show.err" &
  SHOW_PID=$!
}

# The show's window id, waiting up to 10 s for it to appear. The renderer may replace the
# first window it is given, so the id is taken again once the show has settled.
find_window() { xdotool search --name '^trelvin directDraw window$' 2>/dev/null | tail -n 1; }
show_window() {
  local id i
  for i in $(seq 100); do
    id=$(find_window)
    if [ -n "$id" ]; then
      sleep 1
      id=$(find_window)
      [ -n "$id" ] && { echo "$id"; return 0; }
    fi
    sleep 0.1
  done
  return 1
}

# wait_exit SECONDS: waits for the show to end and sets RC to its exit code; returns 1 on
# time-out. (Not in a subshell: only this shell can wait for its child.)
RC=""
wait_exit() {
  local limit=$1 i
  for i in $(seq $((limit * 20))); do
    if ! kill -0 "$SHOW_PID" 2>/dev/null; then
      wait "$SHOW_PID"
      RC=$?
      SHOW_PID=""
      return 0
    fi
    sleep 0.05
  done
  return 1
}

window_geometry() {  # prints "W H" of the window
  xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}'
}

# The colour of one pixel of the root window, as "R G B" (0..255).
root_pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2p' | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' |
    awk '{printf "%d %d %d\n", $1, $2, $3}'
}

# How many distinct colours a region of the root window holds.
root_colours() {
  import -window root -crop "$1" +repage -format '%k' info: 2>/dev/null
}

# The mean brightness (0..1) of a region of the root window, GEOMETRY as WxH+X+Y.
root_mean() {
  import -window root -crop "$1" +repage -format '%[fx:mean]' info: 2>/dev/null
}
# shows_picture GEOMETRY: the region shows the show, not black. Its brightness and colours
# swing from frame to frame (a frame may even be one flat colour or dark), so any lit
# pixel in any of several looks over two seconds counts.
shows_picture() {
  local i
  for i in $(seq 10); do
    awk -v m="$(root_mean "$1")" 'BEGIN{exit !(m > 0)}' && return 0
    sleep 0.2
  done
  return 1
}
# is_black GEOMETRY: nothing but black in the region.
is_black() {
  [ "$(root_colours "$1")" = 1 ] && awk -v m="$(root_mean "$1")" 'BEGIN{exit !(m == 0)}'
}

# wait_geometry "W H" SECONDS: waits until the show's window has that size.
wait_geometry() {
  local want=$1 limit=$2 i
  for i in $(seq $((limit * 10))); do
    [ "$(window_geometry "$(find_window)" 2>/dev/null)" = "$want" ] && return 0
    sleep 0.1
  done
  return 1
}

# Alt+Enter as a hand presses it, on the show's window.
alt_enter() {
  timeout 5 xdotool windowfocus "$(find_window)" 2>/dev/null; sleep 0.2
  xdotool keydown Alt_L; xdotool keydown Return; sleep 0.1; xdotool keyup Return; xdotool keyup Alt_L
}

# "X Y" of the show's window's top-left corner on the root window.
window_origin() {
  xwininfo -id "$(find_window)" |
    awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}'
}

# frozen GEOMETRY: the region holds the same pixels over five looks in a second. The show
# tints every frame at random, so a region it draws into never holds still that long.
frozen() {
  local first i
  first=$(import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum)
  for i in $(seq 4); do
    sleep 0.25
    [ "$(import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum)" = "$first" ] || return 1
  done
}
# changing GEOMETRY: the region changes within five seconds.
changing() {
  local first i
  first=$(import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum)
  for i in $(seq 25); do
    sleep 0.2
    [ "$(import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum)" != "$first" ] && return 0
  done
  return 1
}

# The voluntary context switches of the show's main thread so far: each wait for the next
# refresh adds one; a loop that spins adds none.
main_thread_waits() {
  awk '/^voluntary_ctxt_switches:/{print $2}' "/proc/$SHOW_PID/task/$SHOW_PID/status"
}
