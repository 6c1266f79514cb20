#!/usr/bin/env bash
# trelvin --reduce-flashing runs the show as usual (fullscreen, a picture that moves, Escape
# ends it with code 0); a word it does not know is refused, named, with the usage and
# code 2, and --help and --version print and end with code 0, without a display.
. "$(dirname "$0")/lib.sh"
rc=0
DISPLAY= "$SHOW" --reduce >"$WORK/usage.out" 2>"$WORK/usage.err" || rc=$?
[ "$rc" = 2 ] || fail "an unknown word gave exit code $rc"
[ "$(cat "$WORK/usage.err")" = "trelvin: unknown option '--reduce'"$'\n''usage: trelvin [--reduce-flashing] [--window] [--help] [--version]' ] ||
  fail "no usage: $(cat "$WORK/usage.err")"
[ ! -s "$WORK/usage.out" ] || fail "the usage went to standard output"
DISPLAY= "$SHOW" --help >"$WORK/help.out" 2>&1 || fail "--help failed"
for word in --reduce-flashing --window Escape Alt+Enter --version; do
  grep -q -- "$word" "$WORK/help.out" || fail "--help does not name $word"
done
version=$(DISPLAY= "$SHOW" --version) || fail "--version failed"
[[ "$version" =~ ^trelvin\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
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
