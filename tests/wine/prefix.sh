#!/usr/bin/env bash
# Makes Wine's prefix for the tests once, in the Windows build folder given as $1; later
# runs find it there and cost nothing. Mono and Gecko are never asked for (no prompts, no
# downloads).
set -euo pipefail
BUILD_WIN=$1
export WINEPREFIX=$BUILD_WIN/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -f "$WINEPREFIX/system.reg" ]; then
  echo "prefix ready: $WINEPREFIX"
  exit 0
fi
mkdir -p "$BUILD_WIN"
# No display is needed to make it; one that is set would only slow it down.
env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >"$BUILD_WIN/wineboot.log" 2>&1 ||
  { cat "$BUILD_WIN/wineboot.log" >&2; exit 1; }
/usr/lib/wine/wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "no prefix made: $(cat "$BUILD_WIN/wineboot.log")" >&2; exit 1; }
echo "prefix made: $WINEPREFIX"
