#!/usr/bin/env bash
# The Windows build under Wine, through a private PulseAudio with Wine's PulseAudio driver,
# started as ./run --windows starts it, with both cores busy: nothing of the song is lost or
# late, the sink's monitor holds the song sample for sample from its first sound on.
#
# Started by hand from the build folder, not by ./test: Wine's own sound threads run at
# ordinary priority and still break up now and then under this load (see "Sound servers"
# in docs/measurements.md), which no change to the show can mend.
#   cd build && bash ../tests/wine/pulseaudio_no_gap.sh win/trelvin.exe
. "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../scripts/sound-servers.sh"
. "$HERE/../soak/song.sh"
RENDER=$PWD/bin/mxm-render  # the Linux build's tools (the test runs in its folder)
KEEPER=$PWD/bin/trelvin-core-keeper
. "$HERE/../servers/load.sh"
[ -x "$RENDER" ] || fail "no mxm-render at $RENDER"
no_gap_cleanup() {
  [ ${#LOAD_PIDS[@]} -gt 0 ] && kill "${LOAD_PIDS[@]}" 2>/dev/null
  [ -n "$REC_PID" ] && kill "$REC_PID" 2>/dev/null
  sound_server_stop
  [ -n "${KEEP_WORK:-}" ] && cp -r "$WORK" "$KEEP_WORK"
  wine_cleanup
}
trap no_gap_cleanup EXIT

seconds=60 compared=55
render_song $((seconds + 5))
sound_server_start pulseaudio "$WORK/server" "$(sound_account)" || fail "no PulseAudio server"
start_display 1024x768x24
record_monitor "$WORK/heard.raw"
start_load $seconds
. "$HERE/../../scripts/deps.sh"
export PULSE_LATENCY_MSEC=$TRELVIN_WINE_PULSE_MSEC  # as ./run --windows starts Wine
start_show
show_window >/dev/null || fail "no window; stderr: $(show_errors)"
for i in $(seq $((seconds * 10))); do
  kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended early; stderr: $(show_errors)"
  [ "$(stat -c %s "$WORK/heard.raw")" -ge $(((seconds - 1) * BYTES_PER_SECOND)) ] && break
  sleep 0.1
done
stop_load
press Escape
wait_exit 5 || fail "Escape did not end the show within 5 s"
[ "$RC" = 0 ] || fail "exit code $RC"
stop_recording
why=$(heard_matches "$WORK/heard.raw" $((compared * BYTES_PER_SECOND))) ||
  fail "through Wine's PulseAudio driver with both cores busy, the sound $why"
echo "ok: $compared s of song through Wine's PulseAudio driver, both cores busy, sample for sample"
