# Shared by the sound server tests: the show under Xvfb through a private PulseAudio or
# PipeWire (scripts/sound-servers.sh), started by the test, run as an ordinary user as on a
# desktop ("nobody" when the test runs as root), with the sink's monitor recorded, a load of
# the test's own, and comparisons with the song as mxm-render plays it. Sourced with the
# show's path as $1.
. "$(dirname "${BASH_SOURCE[0]}")/../soak/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sound-servers.sh"
KEEPER=$BIN/trelvin-core-keeper
. "$(dirname "${BASH_SOURCE[0]}")/load.sh"
ACCOUNT=$(sound_account)

# Everything the test started goes, whatever ended it. KEEP_WORK=DIR keeps the test's files
# (recordings, the server's logs) there first, to look into a failure.
servers_cleanup() {
  [ ${#LOAD_PIDS[@]} -gt 0 ] && kill "${LOAD_PIDS[@]}" 2>/dev/null
  [ -n "$REC_PID" ] && kill "$REC_PID" 2>/dev/null
  [ -n "$SHOW_PID" ] && kill "$SHOW_PID" 2>/dev/null
  sound_server_stop
  [ -n "${KEEP_WORK:-}" ] && cp -r "$WORK" "$KEEP_WORK"
  cleanup
}
trap servers_cleanup EXIT

# start_show_as ACCOUNT [VAR=VALUE...]: the show as that user, a client of the server.
start_show_as() {
  local account=$1
  shift
  local as=()
  [ -n "$account" ] && as=(runuser -u "$account" --)
  "${as[@]}" env XDG_RUNTIME_DIR="$SOUND_RUNTIME" HOME="$SOUND_RUNTIME/home" PULSE_SERVER="$PULSE_SERVER" \
    "$@" "$SHOW" >"$WORK/show.out" 2>"$WORK/show.err" &
  SHOW_PID=$!
}

# show_driver KIND: the environment the show gets to reach the server as a desktop's show
# does. PulseAudio is named (so that the show asks no other server first); PipeWire is left
# to the show's own choice, which finds PipeWire's own stream.
show_driver() {
  [ "$1" = pulseaudio ] && echo SDL_AUDIODRIVER=pulseaudio
}

# check_stream_api KIND: on PipeWire, the show's stream is PipeWire's own, not one of its
# PulseAudio service's (which marks the nodes it makes with its name).
check_stream_api() {
  [ "$1" = pipewire ] || return 0
  local apis i
  for i in $(seq 50); do
    apis=$(sound_client "$ACCOUNT" pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
for o in json.load(sys.stdin):
    props = (o.get("info") or {}).get("props") or {}
    if o.get("type", "").endswith(":Node") and props.get("application.name") == "trelvin":
        print(props.get("client.api", "pipewire"))')
    [ -n "$apis" ] && break
    sleep 0.1
  done
  [ -n "$apis" ] || fail "the show has no stream on PipeWire"
  [ "$apis" = pipewire ] || fail "the show plays through PipeWire's PulseAudio service, not its own stream ($apis)"
}

# The show's own process (runuser's child when the show runs as another user).
show_pid() {
  pgrep -P "$SHOW_PID" -x trelvin 2>/dev/null || echo "$SHOW_PID"
}

# no_gap_check KIND [KEPT]: the show through the server for 60 s under the load (start_load);
# from the song's first sound on, the monitor holds the song sample for sample for at least
# 55 s.
no_gap_check() {
  local kind=$1 kept=${2:-} seconds=60 compared=55 i
  render_song $((seconds + 5))
  sound_server_start "$kind" "$WORK/server" "$ACCOUNT" || fail "no $kind server"
  start_display 1024x768x24
  record_monitor "$WORK/heard.raw"
  start_load $seconds "$kept"
  start_show_as "$ACCOUNT" $(show_driver "$kind")
  show_window >/dev/null || fail "no window; stderr: $(cat "$WORK/show.err")"
  check_stream_api "$kind"
  if [ "$kind" = pipewire ]; then
    sound_client_realtime "$(show_pid)" || fail "the show's sound thread on PipeWire did not come"
  fi
  for i in $(seq $((seconds * 10))); do
    kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended early; stderr: $(cat "$WORK/show.err")"
    [ "$(stat -c %s "$WORK/heard.raw")" -ge $(((seconds - 1) * BYTES_PER_SECOND)) ] && break
    sleep 0.1
  done
  stop_load
  end_show
  [ "$RC" = 0 ] || fail "exit code $RC"
  stop_recording
  local why
  why=$(heard_matches "$WORK/heard.raw" $((compared * BYTES_PER_SECOND))) ||
    fail "through $kind with both cores busy${kept:+ and one kept}, the sound $why"
  echo "ok: $compared s of song through $kind as ${ACCOUNT:-$(id -un)}, both cores busy${kept:+ and one kept}, sample for sample"
}

# Escape, held as a hand holds it (the show looks at the key table after each pass, so a
# tap shorter than a pass on a loaded machine is gone before it looks), then the show's end.
end_show() {
  timeout 5 xdotool windowfocus "$(find_window)" 2>/dev/null; sleep 0.2
  xdotool keydown Escape; sleep 0.2; xdotool keyup Escape
  wait_exit 5 || fail "Escape did not end the show within 5 s"
}
