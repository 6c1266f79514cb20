# Private sound servers for the tests and the measuring tools, as a desktop runs them:
# PulseAudio, or PipeWire with WirePlumber and its PulseAudio service. Each lives in a
# runtime folder of its own with one null sink, "trelvin" (44 100 Hz stereo, the show's own
# format, so nothing is resampled), whose monitor gives back exactly what was played. The
# machine's own servers and session bus, if any, are left alone. Sourced by bash scripts.
#
#   sound_server_start KIND DIR [ACCOUNT]
#       KIND: pulseaudio or pipewire. DIR: a folder of its own (made if missing). ACCOUNT:
#       run the server as this user (the caller must be root); clients of that user reach
#       it, and so does root. DIR's parent is opened for ACCOUNT to pass through.
#       Exports PULSE_SERVER (every PulseAudio client: the show through libpulse, parec,
#       ffmpeg's pulse input), SOUND_MONITOR and SOUND_RUNTIME (the folder,
#       XDG_RUNTIME_DIR for PipeWire's clients: the show's own stream, pw-dump). Fails with a
#       message on stderr.
#       Returns once the server is ready for the show: see "A settled sink" below.
#   sound_server_stop      stops the server and its helpers (SIGTERM, then SIGKILL)
#   sound_server_kill      kills them at once, as a crash would; start again with the same
#                          arguments to bring the server back at the same address
#   sound_client ACCOUNT CMD...   runs CMD as ACCOUNT (or as the caller when ACCOUNT is
#                          empty) with the environment a client of the server needs
#   sound_client_realtime PID     the show's sound thread on PipeWire in real time, as the
#                          desktop's broker grants it (root only; see below)
SOUND_SERVER_PIDS=()
SOUND_MONITOR=trelvin.monitor

# A settled sink. PulseAudio's null sink, when it starts or wakes, plays ahead with its
# largest latency (2 s) before any stream has asked for less: a stream that connects then
# waits behind up to 1.7 s of silence, and the device does not take a sample meanwhile.
# A sound card does not do that; a test bench that did would measure the bench. So the
# server first listens only on a socket of the harness's own, a reader of the sink's
# monitor keeps the sink awake (asking for 100 ms, more than the show asks for, so that it
# does not set the pace), and the show's socket opens once the sink plays no more than
# 150 ms ahead. PipeWire's null sink has no such start, but its graph runs in cycles of the
# length the stream that asks for least asks for, and the harness's recorders ask for less
# than the show: the cycles are held at the show's own (2 048 frames), so that a recorder
# started before or after the show times the same graph.

# The account to run servers and the show as: an ordinary user, as on a desktop. Root runs
# them as "nobody"; anyone else as themselves. TRELVIN_SOUND_ACCOUNT, when set, names
# another (empty: the caller, root included).
sound_account() {
  if [ -n "${TRELVIN_SOUND_ACCOUNT+set}" ]; then
    echo "$TRELVIN_SOUND_ACCOUNT"
  elif [ "$(id -u)" -eq 0 ]; then
    echo nobody
  else
    echo ""
  fi
}

_sound_as() {  # ACCOUNT CMD...: runs CMD as ACCOUNT, or as the caller
  local account=$1
  shift
  if [ -n "$account" ] && [ "$account" != "$(id -un)" ]; then
    runuser -u "$account" -- "$@"
  else
    "$@"
  fi
}

sound_client() {
  local account=$1
  shift
  _sound_as "$account" env XDG_RUNTIME_DIR="$SOUND_RUNTIME" HOME="$SOUND_RUNTIME/home" \
    PULSE_SERVER="$PULSE_SERVER" "$@"
}

_sound_wait_sink() {  # waits up to 10 s for the server to answer with the null sink
  local i
  for i in $(seq 100); do
    pactl list short sinks 2>/dev/null | grep -q "[[:space:]]trelvin[[:space:]]" && return 0
    sleep 0.1
  done
  return 1
}

sound_server_start() {
  local kind=$1 dir=$2 account=${3:-} i
  mkdir -p "$dir/home" "$dir/pulse" "$dir/config"
  # The servers want their runtime folder to be their own and closed to others; the account
  # must be able to pass through the folder it lies in (a scratch folder is often closed).
  if [ -n "$account" ]; then
    chown -R "$account" "$dir"
    chmod o+x "$(dirname "$dir")"
  fi
  chmod 700 "$dir"
  SOUND_RUNTIME=$dir
  SOUND_KIND=$kind
  SOUND_ACCOUNT=$account
  export PULSE_SERVER="unix:$dir/pulse/native"
  # Started straight from here (not through a function, which would put a subshell between),
  # so that the processes to stop are the ones recorded and their children.
  local as=()
  [ -n "$account" ] && [ "$account" != "$(id -un)" ] && as=(runuser -u "$account" --)
  local env=(env XDG_RUNTIME_DIR="$dir" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config"
             PULSE_RUNTIME_PATH="$dir/pulse" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
  case $kind in
    pulseaudio)
      "${as[@]}" "${env[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --log-target=stderr \
        -L "module-null-sink sink_name=trelvin rate=44100 format=s16le channels=2" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/harness" \
        >>"$dir/pulseaudio.log" 2>&1 &
      SOUND_SERVER_PIDS=($!)
      export PULSE_SERVER="unix:$dir/pulse/harness"
      _sound_wait_sink || { echo "sound_server_start: pulseaudio did not come up: $(tail -n 5 "$dir/pulseaudio.log")" >&2; return 1; }
      parec --device="$SOUND_MONITOR" --latency-msec=100 --raw >/dev/null 2>&1 &
      SOUND_SERVER_PIDS+=($!)
      local latency
      for i in $(seq 50); do
        latency=$(pactl list sinks 2>/dev/null | awk '/^[[:space:]]*Latency:/{print $2; exit}')
        [ -n "$latency" ] && [ "$latency" -gt 0 ] && [ "$latency" -lt 150000 ] && break
        sleep 0.1
      done
      pactl load-module module-native-protocol-unix auth-anonymous=1 socket="$dir/pulse/native" >/dev/null ||
        { echo "sound_server_start: cannot open the show's socket" >&2; return 1; }
      export PULSE_SERVER="unix:$dir/pulse/native"
      ;;
    pipewire)
      mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/pipewire/pipewire-pulse.conf.d"
      cat >"$dir/config/pipewire/pipewire.conf.d/trelvin.conf" <<'CONF'
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.min-quantum = 2048
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = "trelvin"
          node.description = "trelvin null sink"
          media.class = "Audio/Sink"
          audio.position = [ FL FR ]
          audio.rate = 44100
          object.linger = true
          monitor.channel-volumes = true
      }
    }
]
CONF
      cat >"$dir/config/pipewire/pipewire-pulse.conf.d/trelvin.conf" <<'CONF'
pulse.properties = {
    server.address = [ "unix:native" ]
}
CONF
      [ -n "$account" ] && chown -R "$account" "$dir/config"
      # WirePlumber wants a session bus; a private one, as the desktop's own would be.
      "${as[@]}" "${env[@]}" dbus-daemon --session --address="unix:path=$dir/bus" \
        --nofork --nopidfile >>"$dir/dbus.log" 2>&1 &
      SOUND_SERVER_PIDS=($!)
      for i in $(seq 50); do [ -S "$dir/bus" ] && break; sleep 0.1; done
      "${as[@]}" "${env[@]}" pipewire >>"$dir/pipewire.log" 2>&1 &
      SOUND_SERVER_PIDS+=($!)
      for i in $(seq 50); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
      "${as[@]}" "${env[@]}" wireplumber >>"$dir/wireplumber.log" 2>&1 &
      SOUND_SERVER_PIDS+=($!)
      "${as[@]}" "${env[@]}" pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
      SOUND_SERVER_PIDS+=($!)
      ;;
    *)
      echo "sound_server_start: no such server: $kind" >&2
      return 1
      ;;
  esac
  if ! _sound_wait_sink; then
    echo "sound_server_start: $kind did not come up: $(tail -n 5 "$dir"/*.log 2>/dev/null)" >&2
    return 1
  fi
  pactl set-default-sink trelvin >/dev/null 2>&1
  _sound_realtime
  return 0
}

# Real time for the server, as a desktop gives it. A server raises its own audio threads
# through RealtimeKit (a broker on the system bus) or within the real-time limits Debian's
# pipewire package sets for its group; without either it runs them as ordinary threads,
# and PipeWire then loses a whole cycle (46 ms) whenever one of its threads is kept from
# its core for longer than that. A test machine has neither broker nor group, so root does
# the broker's part: the priorities each server asks for by default (PipeWire: its data
# loops real-time FIFO 88, the rest nice -11; PulseAudio: its sink's thread real-time
# round-robin 5, the rest nice -11). Others leave the server as it is.
_sound_realtime() {
  [ "$(id -u)" -eq 0 ] || return 0
  local pid main task policy priority
  for pid in $(_sound_server_all_pids); do
    main=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    case $main in
      pipewire | pipewire-pulse) policy=-f priority=88 ;;
      pulseaudio) policy=-r priority=5 ;;
      *) continue ;;
    esac
    for task in /proc/"$pid"/task/*; do
      task=${task##*/}
      if [ "$task" = "$pid" ] || { [ "$main" = pulseaudio ] && [ "$(cat "/proc/$pid/task/$task/comm")" != null-sink ]; }; then
        renice -n -11 -p "$task" >/dev/null 2>&1
      else
        chrt "$policy" -p "$priority" "$task" >/dev/null 2>&1
      fi
    done
  done
}

# sound_client_realtime PID: root does the broker's part for a client of PipeWire as for
# the server: the thread that plays the client's sound ("trelvin-sound", PipeWire's data
# thread in the show) real-time FIFO 88, as PipeWire's client library asks the desktop's
# broker for it. A client of the graph at ordinary priority loses a whole cycle when it is
# kept from its core for longer than that. Waits up to 5 s for the thread; false when it
# does not come. Others leave the client as it is.
sound_client_realtime() {
  [ "$(id -u)" -eq 0 ] || return 0
  local pid=$1 i task raised=""
  for i in $(seq 50); do
    for task in /proc/"$pid"/task/*; do
      [ "$(cat "$task/comm" 2>/dev/null)" = trelvin-sound ] || continue
      chrt -f -p 88 "${task##*/}" >/dev/null 2>&1 && raised=yes
    done
    [ -n "$raised" ] && return 0
    sleep 0.1
  done
  return 1
}

# The processes behind SOUND_SERVER_PIDS and their children (runuser keeps the server as
# its child).
_sound_descendants() {
  local pid child
  for pid in "$@"; do
    echo "$pid"
    for child in $(pgrep -P "$pid" 2>/dev/null); do _sound_descendants "$child"; done
  done
}
_sound_server_all_pids() {
  [ ${#SOUND_SERVER_PIDS[@]} -gt 0 ] && _sound_descendants "${SOUND_SERVER_PIDS[@]}"
}

sound_server_stop() {
  local pids i
  pids=$(_sound_server_all_pids)
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null
  for i in $(seq 30); do
    # shellcheck disable=SC2086
    kill -0 $pids 2>/dev/null || break
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -9 $pids 2>/dev/null
  SOUND_SERVER_PIDS=()
}

sound_server_kill() {
  local pids
  pids=$(_sound_server_all_pids)
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null
  SOUND_SERVER_PIDS=()
}
