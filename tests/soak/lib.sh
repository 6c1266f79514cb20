# Shared by the soak and fault scripts: the window tests' display and show helpers, plus
# the song as mxm-render plays it and comparisons of a capture of SDL's disk audio driver
# against it. Sourced with the show's path as $1.
. "$(dirname "${BASH_SOURCE[0]}")/../window/lib.sh"
RENDER=$(dirname "$SHOW")/mxm-render
BYTES_PER_SECOND=176400

# render_song SECONDS: the built-in song as the show plays it, into $WORK/song.wav.
render_song() {
  "$RENDER" --builtin --out "$WORK/song.wav" --seconds "$1" 2>"$WORK/render.err" ||
    fail "mxm-render --builtin: $(cat "$WORK/render.err")"
  SONG_AT=$(first_sound "$WORK/song.wav" 44) || fail "the rendered song is silent"
}

# Offset of the first frame that is not silent (4 bytes a frame) in FILE, after SKIP bytes.
first_sound() {
  local at
  at=$(tail -c +$(($2 + 1)) "$1" | LC_ALL=C grep -obUaP -m1 '[^\x00]' | head -n 1 | cut -d: -f1)
  [ -n "$at" ] && echo $(($2 + at / 4 * 4))
}

# heard_matches FILE BYTES: the capture, from its first sound on, is the rendered song for
# BYTES bytes. Prints where they part (in seconds) and returns 1 when they do.
heard_matches() {
  local file=$1 bytes=$2 at diff byte
  at=$(first_sound "$file" 0) || { echo "nothing but silence"; return 1; }
  if ! diff=$(cmp -n "$bytes" -i "$at:$SONG_AT" "$file" "$WORK/song.wav"); then
    byte=$(echo "$diff" | sed -E 's/.*byte ([0-9]+).*/\1/')
    echo "parts from the song $(awk -v b="$byte" -v r=$BYTES_PER_SECOND 'BEGIN{printf "%.3f", (b - 1) / r}') s in"
    return 1
  fi
}

# Resident memory of the show in kB.
show_rss() { awk '/^VmRSS:/{print $2}' "/proc/$SHOW_PID/status" 2>/dev/null; }

press() {  # press KEY...: keys held together, released in reverse order, in one xdotool call
  local k chain=()
  for k in "$@"; do chain+=(keydown "$k"); done
  chain+=(sleep 0.03)
  for ((k = $#; k >= 1; k--)); do chain+=(keyup "${!k}"); done
  xdotool "${chain[@]}"
}
