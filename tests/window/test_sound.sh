#!/usr/bin/env bash
# The show is heard: SDL's disk audio driver captures what the device plays, in real time.
# After its leading silence the capture is the song as mxm-render plays it, sample for
# sample, for at least 20 s (no gap, skip or repeat), and Escape during the music still
# ends the show within a second with code 0.
. "$(dirname "$0")/lib.sh"
RENDER=$(dirname "$SHOW")/mxm-render
SECONDS_COMPARED=20
BYTES_PER_SECOND=176400

"$RENDER" --builtin --out "$WORK/song.wav" --seconds $((SECONDS_COMPARED + 10)) 2>"$WORK/render.err" ||
  fail "mxm-render --builtin: $(cat "$WORK/render.err")"

# Offset of the first frame that is not silent (4 bytes a frame), after SKIP bytes.
first_sound() {
  local at
  at=$(tail -c +$(($2 + 1)) "$1" | LC_ALL=C grep -obUaP -m1 '[^\x00]' | head -n 1 | cut -d: -f1)
  [ -n "$at" ] && echo $(($2 + at / 4 * 4))
}

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/heard.raw"
start_display 1024x768x24
start_show
win=$(show_window) || fail "no window; stderr: $(cat "$WORK/show.err")"

# Wait until the capture holds the compared stretch of song (the disk driver plays in real
# time; the song starts one ring, some 0.37 s, after the music starts).
song_at=$(first_sound "$WORK/song.wav" 44) || fail "the rendered song is silent"
need=$((SECONDS_COMPARED * BYTES_PER_SECOND))
heard_at=""
for i in $(seq 1200); do
  [ -z "$heard_at" ] && heard_at=$(first_sound "$WORK/heard.raw" 0)
  if [ -n "$heard_at" ] && [ "$(stat -c %s "$WORK/heard.raw")" -ge $((heard_at + need + BYTES_PER_SECOND)) ]; then
    break
  fi
  kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended early; stderr: $(cat "$WORK/show.err")"
  sleep 0.1
done
[ -n "$heard_at" ] || fail "nothing but silence was heard"

# Escape while the music plays.
timeout 5 xdotool windowfocus "$win" 2>/dev/null; sleep 0.2; xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 1 || fail "the show did not end within a second of Escape"
[ "$RC" = 0 ] || fail "exit code $RC"

have=$(($(stat -c %s "$WORK/heard.raw") - heard_at))
[ "$have" -ge "$need" ] || fail "only $((have / BYTES_PER_SECOND)) s of song were captured"
if ! diff=$(cmp -n "$need" -i "$heard_at:$song_at" "$WORK/heard.raw" "$WORK/song.wav"); then
  byte=$(echo "$diff" | sed -E 's/.*byte ([0-9]+).*/\1/')
  fail "the capture leaves the song $(awk -v b="$byte" -v r=$BYTES_PER_SECOND 'BEGIN{printf "%.3f", (b - 1) / r}') s in ($diff)"
fi
echo ok: $SECONDS_COMPARED s of song heard as rendered, after $(awk -v b="$heard_at" -v r=$BYTES_PER_SECOND 'BEGIN{printf "%.2f", b / r}') s of silence
