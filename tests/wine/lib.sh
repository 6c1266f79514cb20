# Shared by the tests under Wine: the window tests' private Xvfb display with openbox and
# their checks, with the show run by Wine in the prefix kept in the Windows build folder.
# Sourced with the path of trelvin.exe as $1; the test build that fails on demand
# (trelvin-faults.exe) lies beside it. Tests share the prefix and so run one at a time.
. "$(dirname "${BASH_SOURCE[0]}")/../window/lib.sh" "$1"
BUILD_WIN=$(cd "$(dirname "$SHOW")" && pwd)
FAULTS=$BUILD_WIN/trelvin-faults.exe
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX=$BUILD_WIN/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || fail "no Wine prefix at $WINEPREFIX (tests/wine/prefix.sh makes it)"
# A server left from another display (a crashed test, ./run --windows) would carry its
# desktop over to this one: start afresh.
"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
# ALSA reads its configuration from HOME: a home of our own has none, so there is no sound
# device unless a test gives one (sound_device).
export HOME=$WORK/home
mkdir -p "$HOME"

# Ends Wine's server for this display before the display goes, so that no Wine process
# outlives the test and the next test starts afresh on its own display.
wine_cleanup() {
  [ -n "$SHOW_PID" ] && kill "$SHOW_PID" 2>/dev/null
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
  cleanup
}
trap wine_cleanup EXIT

# start_show [EXE [ARGS...]]: the show (trelvin.exe unless named) under Wine.
start_show() {
  local exe=${1:-$SHOW}
  [ $# -gt 0 ] && shift
  "$WINE" "$exe" "$@" >"$WORK/show.out" 2>"$WORK/show.err" &
  SHOW_PID=$!
}

# The show's error messages without ALSA's complaints about the missing sound card.
show_errors() { tr -d '\r' <"$WORK/show.err" | grep -v '^ALSA lib'; }

# A key pressed for as long as a hand presses it: Wine turns X events into messages in
# batches, and a press and release that arrive together are one pass of the message pump,
# which the show does not see.
press() {
  local key
  for key in "$@"; do xdotool keydown "$key"; done
  sleep 0.15
  for ((i = $#; i > 0; i--)); do xdotool keyup "${!i}"; done
}

# add_mode WxH: a RandR mode the display then offers (Xvfb was started with -noreset).
add_mode() {
  local w=${1%x*} h=${1#*x}
  xrandr --newmode "$1" 25.175 "$w" $((w + 16)) $((w + 112)) $((w + 160)) "$h" $((h + 10)) $((h + 12)) $((h + 45)) \
    >/dev/null 2>&1
  xrandr --addmode screen "$1" || fail "xrandr could not add $1"
}
current_mode() { xrandr | awk '/\*/{print $1}'; }

# wait_mode WxH SECONDS: waits until the display runs in that mode.
wait_mode() {
  local i
  for i in $(seq $(($2 * 10))); do
    [ "$(current_mode)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# A message box of the show: its window id once one titled "Error" is shown (10 s at most).
# The text a box shows is drawn, not a window name: the test build notes it on stderr.
error_box() {
  local i id
  for i in $(seq 100); do
    id=$(xdotool search --name '^Error$' 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Presses the box's focused OK button with the space bar. (Return would leave its typed
# character in the queue for the next box, which takes it as an answer at once.)
dismiss_box() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null
  sleep 0.3
  press space
  local i
  for i in $(seq 50); do
    xwininfo -id "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# sound_device FILE: a sound device for the show, ALSA's default turned into a file that
# takes whatever is played.
sound_device() {
  cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default {
  type file
  slave.pcm "null"
  file "$1"
  format "raw"
}
ASOUND
}

# The output stage's dot pattern: the 640 x 480 image is made of horizontal pairs of
# pixels that are the same colour or have one black member. The screen (or a region
# WxH+X+Y of it) shows the show 1:1 when every pair is so and it holds many colours.
# Prints the number of pairs that are neither, then the number of colours.
dot_pattern_faults() {
  import -window root -crop "$1" +repage -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' '
    NR == 1 { next }
    { key = $3 "," $4 "," $5; colours[key] = 1
      if ($1 % 2 == 0) { left = key } else if (left != key && left != "0,0,0" && key != "0,0,0") bad++ }
    END { n = 0; for (c in colours) n++; print bad + 0, n }'
}
