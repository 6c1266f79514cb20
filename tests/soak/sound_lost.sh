#!/usr/bin/env bash
# The sound device lost mid-show, on SDL's disk audio driver. The show runs with a limit
# on the size of the files it writes (and the signal for passing it ignored), so once the
# capture reaches the limit the driver's writes fail in its callback and SDL reports the
# device gone. The show must go on: the streaming thread reopens the device (the file
# starts again), so sound comes back; then the file's path is made a folder, so no reopen
# can succeed and the show goes on silent. Escape still ends it with code 0.
#
#   tests/soak/sound_lost.sh build/bin/trelvin [--short]
# --short: a 2-second capture limit (the case ./test runs); else 10 seconds.
. "$(dirname "$0")/lib.sh"
limit_seconds=10
[ "${2:-}" = --short ] && limit_seconds=2
limit_kb=$((limit_seconds * BYTES_PER_SECOND / 1024))
start_display 1024x768x24
heard="$WORK/heard.raw"
(
  trap '' XFSZ
  ulimit -f "$limit_kb"
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard"
  exec "$SHOW" >"$WORK/show.out" 2>"$WORK/show.err"
) &
SHOW_PID=$!
show_window >/dev/null || fail "no window; stderr: $(cat "$WORK/show.err")"

# The capture fills up to the limit, and the device is lost there.
for i in $(seq $((limit_seconds * 10 + 100))); do
  [ "$(stat -c %s "$heard" 2>/dev/null || echo 0)" -ge $((limit_kb * 1024 - 8192)) ] && break
  kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended; stderr: $(cat "$WORK/show.err")"
  sleep 0.1
done
# Recovered: the reopened device starts the file again, and it grows with sound.
recovered=""
for i in $(seq 100); do
  size=$(stat -c %s "$heard" 2>/dev/null || echo 0)
  if [ "$size" -gt 0 ] && [ "$size" -lt $((limit_kb * 1024 / 2)) ]; then
    sleep 1
    first_sound "$heard" 0 >/dev/null && { recovered=yes; break; }
  fi
  sleep 0.05
done
[ -n "$recovered" ] || fail "the sound did not come back after the device was lost"
kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended after the loss; stderr: $(cat "$WORK/show.err")"

# Lost for good: the device cannot be opened again; the show goes on silent.
for i in $(seq $((limit_seconds * 10 + 100))); do
  [ "$(stat -c %s "$heard" 2>/dev/null || echo 0)" -ge $((limit_kb * 1024 - 8192)) ] && break
  sleep 0.1
done
rm -f "$heard"; mkdir "$heard"
sleep 2
kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended once the device was gone; stderr: $(cat "$WORK/show.err")"
shows_picture 1024x768+0+0 || fail "nothing shown without a sound device"

timeout 2 xdotool windowfocus "$(find_window)" 2>/dev/null; sleep 0.2
press Escape
wait_exit 2 || fail "Escape did not end the show within 2 s"
[ "$RC" = 0 ] || fail "exit code $RC"
echo "ok: device lost at the ${limit_seconds} s capture limit, sound came back, then lost for good; the show went on and Escape ended it with 0"
