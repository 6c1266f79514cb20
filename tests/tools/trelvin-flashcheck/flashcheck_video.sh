#!/usr/bin/env bash
# trelvin-flashcheck on real captures and on files that are no video: two seconds of the
# strobe fail in the normal show and pass with reduced flashing under both analyses, the
# progress reaches standard error, and a file that is not a video gets one line of ours.
#   flashcheck_video.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d /tmp/flashcheck-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
for mode in normal reduced; do
  extra=()
  [ $mode = reduced ] && extra=(--reduce-flashing)
  "$bin/trelvin-capture" --out "$work/$mode.mkv" --codec ffv1 --fps 30 --from 18500 --to 20500 \
    "${extra[@]}" 2>/dev/null
  status=0
  "$bin/trelvin-flashcheck" "$work/$mode.mkv" >"$work/$mode.txt" 2>"$work/$mode.err" || status=$?
  grep -q 's analysed' "$work/$mode.err"
  if [ $mode = normal ]; then
    [ $status = 2 ] || { echo "normal show: exit $status, wanted 2"; exit 1; }
    grep -q '^as seen: [1-9]' "$work/$mode.txt"
  else
    [ $status = 0 ] || { echo "reduced show: exit $status"; cat "$work/$mode.txt"; exit 1; }
    grep -q '^as seen: 0 of' "$work/$mode.txt"
    grep -q '^per pixel: 0 of' "$work/$mode.txt"
  fi
done
printf 'not a video\n' >"$work/notes.txt"
: >"$work/empty.mkv"
head -c 4096 /dev/zero >"$work/zeros.bin"
for file in notes.txt empty.mkv zeros.bin; do
  status=0
  "$bin/trelvin-flashcheck" "$work/$file" >/dev/null 2>"$work/err" || status=$?
  [ $status = 1 ] || { echo "$file: exit $status, wanted 1"; exit 1; }
  [ "$(wc -l <"$work/err")" = 1 ] || { echo "$file:"; cat "$work/err"; exit 1; }
  grep -q "^trelvin-flashcheck: '.*$file' is not a video file" "$work/err"
done
echo ok
