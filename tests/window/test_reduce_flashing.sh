#!/usr/bin/env bash
# trelvin --reduce-flashing runs the show as usual (fullscreen, a picture that moves, Escape
# ends it with code 0); a word it does not know is refused with its usage and code 1.
. "$(dirname "$0")/lib.sh"
if "$SHOW" --reduce 2>"$WORK/usage.err"; then fail "an unknown word was taken"; fi
grep -qx 'usage: trelvin \[--reduce-flashing\]' "$WORK/usage.err" || fail "no usage: $(cat "$WORK/usage.err")"
start_display 1024x768x24
start_show --reduce-flashing
show_window >/dev/null || fail "no window; $(cat "$WORK/show.err")"
wait_geometry "1024 768" 5 || fail "not fullscreen at start"
changing "1024x768+0+0" || fail "no moving picture"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
reported=$(grep -v '^ALSA lib ' "$WORK/show.err" || true)
[ -z "$reported" ] || fail "the show reported: $reported"
echo ok
