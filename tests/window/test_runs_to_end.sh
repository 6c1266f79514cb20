#!/usr/bin/env bash
# Left alone, the show ends by itself after 180 s with code 0.
. "$(dirname "$0")/lib.sh"
start_display 800x600x24
start=$(date +%s)
start_show
show_window >/dev/null || fail "no window"
wait_exit 200 || fail "the show was still running after 200 s"
elapsed=$(( $(date +%s) - start ))
[ "$RC" = 0 ] || fail "exit code $RC"
[ "$elapsed" -ge 179 ] || fail "the show ended after only $elapsed s"
echo "ok ($elapsed s)"
