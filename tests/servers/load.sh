# A load of a test's own beside the show, and the sink's monitor recorded. Sourced with
# KEEPER (trelvin-core-keeper's path) and WORK set; the sourcing test stops what is left
# (LOAD_PIDS, REC_PID) when it ends.
LOAD_PIDS=()
REC_PID=""

# start_load SECONDS [KEPT]: both cores busy for that long, and no longer. Two busy loops at
# normal priority (a build beside the show), and with KEPT ("kept") one core kept for 60 ms
# every 2 s, as a kernel thread keeps it on this kind of machine (trelvin-core-keeper;
# skipped where real-time scheduling is not allowed, which the test then says).
start_load() {
  local seconds=$1 kept=${2:-} i
  for i in 1 2; do
    timeout "$seconds" bash -c 'while :; do :; done' &
    LOAD_PIDS+=($!)
  done
  if [ "$kept" = kept ]; then
    "$KEEPER" $(($(nproc) - 1)) 60 2000 "$seconds" 2>"$WORK/keeper.err" &
    LOAD_PIDS+=($!)
  fi
}
stop_load() {
  kill "${LOAD_PIDS[@]}" 2>/dev/null
  wait "${LOAD_PIDS[@]}" 2>/dev/null
  LOAD_PIDS=()
  if [ -s "$WORK/keeper.err" ]; then echo "note: $(cat "$WORK/keeper.err")"; fi
}

# record_monitor FILE: the sink's monitor, raw 16-bit stereo, until stop_recording.
record_monitor() {
  parec --device="$SOUND_MONITOR" --latency-msec=100 --raw --format=s16le --rate=44100 --channels=2 >"$1" 2>"$WORK/parec.err" &
  REC_PID=$!
}
stop_recording() {
  kill "$REC_PID" 2>/dev/null
  wait "$REC_PID" 2>/dev/null
  REC_PID=""
}
