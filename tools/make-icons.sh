#!/usr/bin/env bash
# Makes the program's icons from the show itself: the output image of the pass at 140 s
# (the rings scene) as the storyboard shows it (passes every 4 s from the start, the state
# carried from each to the next), rendered by trelvin-frames, cut to its middle square and scaled to
# the sizes desktops ask for, plus trelvin.ico for the Windows executable. The results are
# committed in packaging/icons (the build needs no ImageMagick); run this again after the
# show's pictures change and commit what it writes. The SVG icon beside them is drawn by
# hand after the same scene.
#   tools/make-icons.sh [BIN]   BIN: the folder holding trelvin-frames (build/bin)
# Needs ImageMagick (convert).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
out=packaging/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/trelvin-frames" --times 0:140000:4000 --out "$work" >/dev/null
square="$work/square.png"
convert "$work/frame-140000.png" -gravity center -crop 440x440+0+0 +repage "$square"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$out/hicolor/${size}x${size}/apps"
  # No time stamps in the files: the same show gives the same bytes.
  convert "$square" -filter Box -resize "${size}x${size}" -strip \
    -define png:exclude-chunks=date,time "PNG24:$out/hicolor/${size}x${size}/apps/trelvin.png"
done
convert "$out"/hicolor/{16x16,24x24,32x32,48x48,256x256}/apps/trelvin.png "$out/trelvin.ico"
