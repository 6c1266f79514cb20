#!/usr/bin/env bash
# Without any display the show and ./run fail with a clear message and a non-zero code.
. "$(dirname "$0")/lib.sh"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
"$SHOW" >"$WORK/out" 2>"$WORK/err"
rc=$?
[ "$rc" != 0 ] || fail "the show exited 0 without a display"
grep -q "Error: cannot init screen" "$WORK/err" || fail "no clear message: $(cat "$WORK/err")"
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/run" >"$WORK/out" 2>"$WORK/err"
rc=$?
[ "$rc" != 0 ] || fail "./run exited 0 without a display"
grep -qi "no display" "$WORK/err" || fail "./run gave no clear message: $(cat "$WORK/err")"
echo ok
