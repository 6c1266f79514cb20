#!/usr/bin/env bash
# Measures how close the imported songs play to two independent XM players: renders each
# XM given (default: the songs in ../shared/modules) with openmpt123 and xmp (linear
# interpolation, no dither), then runs xm-compare against openmpt123's rendering and
# compares xmp's rendering with it too. Prints one table row per song.
#   tools/measure-fidelity.sh [--seconds S] [SONG.xm ...]
# Needs build/bin (xm-import, mxm-render, xm-compare) and the Debian packages openmpt123
# and xmp.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
trelvin_install "${TRELVIN_MEASURE_PACKAGES[@]}"
seconds=60
if [ "${1:-}" = "--seconds" ]; then seconds=$2; shift 2; fi
songs=("$@")
[ ${#songs[@]} -eq 0 ] && songs=(../shared/modules/*.xm)
work=$(mktemp -d /tmp/measure-fidelity-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '%-30s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' song none retune vibrato panning timing arpeggio delay envelope all xmp
for song in "${songs[@]}"; do
  name=$(basename "$song" .xm)
  dir=$work/$name
  mkdir -p "$dir"
  cp "$song" "$dir/song.xm"   # openmpt123 writes its rendering beside its input
  openmpt123 --quiet --render --output-type wav --samplerate 44100 --no-float --filter 2 \
    --dither 0 --end-time "$seconds" --force "$dir/song.xm" >/dev/null 2>&1
  xmp --quiet -i linear -f 44100 -t "$((seconds + 1))" -o "$dir/xmp.wav" "$dir/song.xm" >/dev/null 2>&1
  ref=$dir/song.xm.wav
  declare -A r=()
  while read -r variant value _; do r[$variant]=$value; done \
    < <(build/bin/xm-compare "$song" "$ref" --seconds "$seconds" --work "$dir")
  # Below the header line: the correlation, then the file's name.
  xmpc=$(build/bin/xm-compare --wav "$dir/xmp.wav" "$ref" | tail -n 1 | cut -d' ' -f1)
  printf '%-30s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' "$name" "${r[none]}" "${r[retune]}" \
    "${r[vibrato]}" "${r[panning]}" "${r[timing]}" "${r[arpeggio]}" "${r[delay]}" "${r[envelope]}" \
    "${r[all]}" "$xmpc"
  unset r
done
