#!/usr/bin/env bash
# Measures picture against sound end to end: the show on a private X display (Xvfb) and a
# private sound server, both recorded into one file by ffmpeg (x11grab for the screen, the
# pulse input for the sink's monitor), every frame and every packet stamped with the wall
# clock. For each 400 ms flash (every 10 s from 9.6 s) it finds the first captured frame
# that shows the flash and the moment the flash's crash is heard, and prints their offset
# (positive: the sound is late), then the mean, the spread and the drift from the first
# flash to the last (the change along a straight line fitted through all the offsets, which
# a single flash's rounding to the grabs does not sway) (tools/av_sync.py).
#
#   tools/measure-av-sync.sh [--server pulseaudio|pipewire|pipewire-pulse|disk] [--seconds S] [--load]
#                            [--show PATH] [--keep DIR]
#
# --server   the sound path (default pulseaudio). "pipewire" is PipeWire's own stream,
#            "pipewire-pulse" PipeWire's PulseAudio service. "disk" is SDL's disk audio driver, which
#            plays into a file in real time: the file's growth, sampled every millisecond,
#            stands for the monitor, and a buffer counts as heard one device buffer (1 024
#            frames) after it was written, as a sound card plays it after the one before.
# --seconds  how much of the show (default 180, the whole show; at least 10)
# --load     two busy loops beside the show, as a build would be
# --show     the show to measure (default build/bin/trelvin)
# --keep     keep the recording and the logs in DIR
#
# Needs Xvfb, ffmpeg, the sound server's packages and Python with NumPy (./test installs
# them all). The capture runs at 119.88 frames a second, so a flash is seen 0 to 8.3 ms after
# it is shown; the offsets have the mean of that, 4.2 ms, taken off. The rate is just off
# 120 so that the grabs fall at a different place against each flash (10 s is 1 198.8
# grabs): a rate that divides 10 s would put every flash at the same place against the grabs
# and show any true offset rounded to the same 8.3 ms step.
set -euo pipefail
cd "$(dirname "$0")/.."
SERVER=pulseaudio
SECONDS_SHOWN=180
LOAD=""
SHOW=build/bin/trelvin
KEEP=""
while [ $# -gt 0 ]; do
  case $1 in
    --server) SERVER=$2; shift 2 ;;
    --seconds) SECONDS_SHOWN=$2; shift 2 ;;
    --load) LOAD=yes; shift ;;
    --show) SHOW=$2; shift 2 ;;
    --keep) KEEP=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "measure-av-sync.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
case $SERVER in pulseaudio|pipewire|pipewire-pulse|disk) ;; *) echo "measure-av-sync.sh: --server is pulseaudio, pipewire, pipewire-pulse or disk" >&2; exit 2 ;; esac
[ "$SECONDS_SHOWN" -ge 10 ] 2>/dev/null || { echo "measure-av-sync.sh: --seconds is a whole number, 10 or more" >&2; exit 2; }
[ -x "$SHOW" ] || { echo "measure-av-sync.sh: no show at $SHOW (build it first: ./run or cmake --build build)" >&2; exit 1; }
FRAMES=$(dirname "$SHOW")/trelvin-frames
RENDER=$(dirname "$SHOW")/mxm-render
for tool in Xvfb ffmpeg ffprobe "$FRAMES" "$RENDER"; do
  command -v "$tool" >/dev/null || { echo "measure-av-sync.sh: $tool is missing" >&2; exit 1; }
done
. scripts/sound-servers.sh

WORK=$(mktemp -d)
XVFB_PID="" CAPTURE_PID="" SHOW_PID="" POLL_PID=""
LOAD_PIDS=()
finish() {
  set +e
  [ ${#LOAD_PIDS[@]} -gt 0 ] && kill "${LOAD_PIDS[@]}" 2>/dev/null
  [ -n "$SHOW_PID" ] && kill "$SHOW_PID" 2>/dev/null
  [ -n "$CAPTURE_PID" ] && kill -INT "$CAPTURE_PID" 2>/dev/null
  [ -n "$POLL_PID" ] && kill "$POLL_PID" 2>/dev/null
  sound_server_stop
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  if [ -n "$KEEP" ]; then mkdir -p "$KEEP" && cp -r "$WORK"/. "$KEEP"/; fi
  rm -rf "$WORK"
}
trap finish EXIT

# A screen of the show's own size: fullscreen it shows its picture 1:1 there.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$WORK/display")

if [ "$SERVER" != disk ]; then
  sound_server_start "${SERVER%-pulse}" "$WORK/server" || exit 1
fi

# The middle of the screen at 119.88 frames a second, shrunk to 40 x 30 (the flash covers it;
# the dots average out; a small region keeps the X server's copying, which competes with the
# show's own drawing, small), and the monitor; every timestamp the wall clock's.
inputs=(-thread_queue_size 4096 -f x11grab -draw_mouse 0 -framerate 120000/1001 -video_size 320x240 -i "$DISPLAY+160,120")
maps=(-map 0:v -fps_mode passthrough -enc_time_base:v 1/1000000 -vf scale=40:30:flags=area -c:v rawvideo -pix_fmt rgb24)
if [ "$SERVER" != disk ]; then
  inputs+=(-thread_queue_size 4096 -f pulse -fragment_size 3528 -sample_rate 44100 -channels 2 -i "$SOUND_MONITOR")
  maps+=(-map 1:a -c:a pcm_s16le)
fi
ffmpeg -nostdin -v error -y "${inputs[@]}" "${maps[@]}" -copyts -f nut "$WORK/capture.nut" 2>"$WORK/ffmpeg.log" &
CAPTURE_PID=$!
sleep 1

show_env=(SDL_AUDIODRIVER="$SERVER")
if [ "$SERVER" = disk ]; then
  show_env=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/heard.raw")
  # The disk driver's file, sampled every millisecond: "seconds bytes" whenever it grew.
  /usr/bin/python3 -c '
import os, sys, time
path, out = sys.argv[1], open(sys.argv[2], "w")
last = -1
while True:
    try:
        size = os.stat(path).st_size
    except FileNotFoundError:
        size = 0
    if size != last:
        out.write(f"{time.time():.6f} {size}\n"); out.flush(); last = size
    time.sleep(0.001)
' "$WORK/heard.raw" "$WORK/growth.txt" &
  POLL_PID=$!
elif [ "$SERVER" = pipewire-pulse ]; then
  show_env=(SDL_AUDIODRIVER=pulseaudio)  # PipeWire's PulseAudio service
fi
if [ -n "$LOAD" ]; then
  for _ in 1 2; do bash -c 'while :; do :; done' & LOAD_PIDS+=($!); done
fi
env "${show_env[@]}" XDG_RUNTIME_DIR="${SOUND_RUNTIME:-$WORK}" "$SHOW" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
echo "measuring $SECONDS_SHOWN s of the show through $SERVER${LOAD:+ with both cores busy}..." >&2
for _ in $(seq $((SECONDS_SHOWN * 10 + 30))); do
  kill -0 "$SHOW_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$SHOW_PID" 2>/dev/null; then
  kill "$SHOW_PID"
fi
wait "$SHOW_PID" 2>/dev/null || true
SHOW_PID=""
[ ${#LOAD_PIDS[@]} -gt 0 ] && kill "${LOAD_PIDS[@]}" 2>/dev/null
LOAD_PIDS=()
sleep 1
kill -INT "$CAPTURE_PID"
wait "$CAPTURE_PID" 2>/dev/null || true
CAPTURE_PID=""
[ -n "$POLL_PID" ] && { kill "$POLL_PID"; wait "$POLL_PID" 2>/dev/null || true; POLL_PID=""; }

"$RENDER" --builtin --out "$WORK/song.wav" --seconds $((SECONDS_SHOWN + 5)) 2>"$WORK/render.err"
args=(--capture "$WORK/capture.nut" --song "$WORK/song.wav" --frames "$FRAMES" --seconds "$SECONDS_SHOWN")
[ "$SERVER" = disk ] && args+=(--disk "$WORK/heard.raw" --growth "$WORK/growth.txt")
/usr/bin/python3 tools/av_sync.py "${args[@]}" --label "$SERVER${LOAD:+, both cores busy}"
