#!/usr/bin/env bash
# With a sound device the show's song reaches it through DirectSound (silence for the
# first ring, then sound). A sound buffer found lost is restored and the song goes on.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
capture=$WORK/sound.raw
sound_device "$capture"
start_show "$FAULTS" lose-sound
show_window >/dev/null || fail "no window; stderr: $(show_errors)"
for i in $(seq 100); do
  show_errors | grep -qx "sound buffer restored" && break
  sleep 0.1
done
show_errors | grep -qx "no sound device" && fail "DirectSound found no device"
show_errors | grep -qx "sound buffer lost" || fail "the buffer was never lost: $(show_errors)"
show_errors | grep -qx "sound buffer restored" || fail "the lost buffer was not restored: $(show_errors)"
before=$(stat -c %s "$capture")
sleep 4  # the intro is heard from a second in
after=$(stat -c %s "$capture")
[ "$after" -gt "$before" ] || fail "the device stopped taking sound after the restore ($before bytes)"
# Whatever the device's own sample format, the song is not all zero bytes.
nonzero=$(tail -c 200000 "$capture" | tr -d '\0' | wc -c)
[ "$nonzero" -gt 10000 ] || fail "the device was given silence ($nonzero non-zero bytes of the last 200 000)"
press Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
echo ok
