# The song as mxm-render plays it, and comparisons of a capture of the show's sound with it.
# Sourced with RENDER (mxm-render's path) and WORK set, and fail defined.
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
