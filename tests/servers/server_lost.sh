#!/usr/bin/env bash
# server_lost.sh SHOW KIND: the server (pulseaudio or pipewire) goes away in the middle of
# the show and comes back. The show keeps drawing while it is gone; its sound is back within
# a second of the server's return, at the place the show's clock says (the song went on,
# unheard), not where it stopped: the song's frame 0 falls at the same wall-clock time in
# the recordings before and after, within 25 ms. The server-lost tests run it.
. "$(dirname "$0")/lib.sh"
KIND=$2
render_song 40
sound_server_start "$KIND" "$WORK/server" "$ACCOUNT" || fail "no $KIND server"
start_display 1024x768x24

# record_timed FILE: the monitor through ffmpeg's pulse input, every packet stamped with the
# wall-clock time at which it was played.
record_timed() {
  ffmpeg -nostdin -v error -f pulse -fragment_size 3528 -sample_rate 44100 -channels 2 -i "$SOUND_MONITOR" \
    -c:a pcm_s16le -copyts -f nut -y "$1" 2>>"$WORK/ffmpeg.err" &
  REC_PID=$!
}
# clock FILE: song_clock.py's figures for a recording, as shell variables first, zero, matched.
clock() {
  local figures
  figures=$(/usr/bin/python3 "$(dirname "$0")/song_clock.py" "$1" "$WORK/song.wav") ||
    fail "cannot read the recording $1"
  eval "$figures"
}

record_timed "$WORK/before.nut"
# Left to the show's own choice of path, which must find the server's own (libpulse on
# PulseAudio, PipeWire's own stream on PipeWire).
start_show_as "$ACCOUNT"
show_window >/dev/null || fail "no window; stderr: $(cat "$WORK/show.err")"
check_stream_api "$KIND"
sleep 6
sound_server_kill
stop_recording
gone_at=$(date +%s.%N)
sleep 1
kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended when the server went away; stderr: $(cat "$WORK/show.err")"
changing 1024x768+0+0 || fail "the show stopped drawing while the server was gone"
sleep 1
sound_server_start "$KIND" "$WORK/server" "$ACCOUNT" || fail "$KIND did not come back"
back_at=$(date +%s.%N)
record_timed "$WORK/after.nut"
sleep 4
stop_recording
end_show
[ "$RC" = 0 ] || fail "exit code $RC"

clock "$WORK/before.nut"
[ "$zero" != none ] || fail "the recording before the loss is not the song (matched $matched s)"
zero_before=$zero
clock "$WORK/after.nut"
[ "$first" != none ] || fail "no sound within 4 s of the server's return"
[ "$zero" != none ] || fail "the sound after the return is not the song"
awk -v f="$first" -v b="$back_at" 'BEGIN{exit !(f - b <= 1.0)}' ||
  fail "the sound came back $(awk -v f="$first" -v b="$back_at" 'BEGIN{printf "%.2f", f - b}') s after the server"
shift=$(awk -v a="$zero" -v b="$zero_before" 'BEGIN{printf "%.1f", (a - b) * 1000}')
awk -v s="$shift" 'BEGIN{exit !(s <= 25 && s >= -25)}' ||
  fail "after the return the song is $shift ms off where it was before (gone for $(awk -v a="$back_at" -v g="$gone_at" 'BEGIN{printf "%.1f", a - g}') s)"
echo "ok: the show drew on while $KIND was gone; sound back $(awk -v f="$first" -v b="$back_at" 'BEGIN{printf "%.2f", f - b}') s after it returned, $shift ms from where the clock has it"
