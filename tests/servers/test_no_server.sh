#!/usr/bin/env bash
# No sound server at all: the show runs silent, draws, and ends normally. Once with SDL told
# to use PulseAudio, whose server is nowhere, and once left to choose its driver, on a
# machine (this test's view of it) with no server and no sound card.
. "$(dirname "$0")/lib.sh"
start_display 1024x768x24
mkdir -p "$WORK/empty"
for driver in pulseaudio ""; do
  env ${driver:+SDL_AUDIODRIVER=$driver} PULSE_SERVER="unix:$WORK/empty/none" XDG_RUNTIME_DIR="$WORK/empty" \
    "$SHOW" >"$WORK/show.out" 2>"$WORK/show.err" &
  SHOW_PID=$!
  win=$(show_window) || fail "no window (driver: ${driver:-SDL's choice}); stderr: $(cat "$WORK/show.err")"
  changing 1024x768+0+0 || fail "the show does not draw without a sound server (driver: ${driver:-SDL's choice})"
  timeout 5 xdotool windowfocus "$win" 2>/dev/null; sleep 0.2
  # Held as a hand holds it: the show looks at the key table after each pass, so a tap
  # shorter than a pass on a loaded machine is gone before it looks.
  xdotool keydown Escape; sleep 0.2; xdotool keyup Escape
  wait_exit 5 || fail "Escape did not end the silent show within 5 s (driver: ${driver:-SDL's choice})"
  [ "$RC" = 0 ] || fail "exit code $RC without a sound server (driver: ${driver:-SDL's choice})"
done
echo "ok: without a sound server the show ran silent and Escape ended it with 0, SDL's driver named or not"
