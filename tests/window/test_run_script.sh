#!/usr/bin/env bash
# ./run hands its words to the show: without a display --version and a word the show does
# not know are answered by the show itself; on a desktop that lists 640 x 480, ./run keeps
# the desktop's mode while fullscreen, and ./run --window --reduce-flashing starts the show
# with both options, in a 640 x 480 window that is not fullscreen, which Alt+Enter makes
# fullscreen.
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
RUN=$root/run
rc=0
version=$(DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER= "$RUN" --version 2>"$WORK/run.err") || rc=$?
[ "$rc" = 0 ] || fail "./run --version: exit code $rc; $(cat "$WORK/run.err")"
[[ "$version" =~ ^trelvin\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "./run --version printed: $version"
rc=0
DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER= "$RUN" --flashy >/dev/null 2>"$WORK/run.err" || rc=$?
[ "$rc" = 2 ] || fail "./run --flashy: exit code $rc"
grep -qx "trelvin: unknown option '--flashy'" "$WORK/run.err" || fail "./run --flashy said: $(cat "$WORK/run.err")"

fullscreen() { xprop -id "$(find_window)" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
start_display 1024x768x24
xrandr --newmode 640x480 25.175 640 656 752 800 480 490 492 525 >/dev/null 2>&1
xrandr --addmode screen 640x480 || fail "xrandr could not add 640x480"
SHOW=$RUN
start_show
show_window >/dev/null || fail "./run: no window; $(cat "$WORK/show.err")"
wait_geometry "1024 768" 5 || fail "./run: not fullscreen: $(window_geometry "$(find_window)")"
mode=$(xrandr | awk '/\*/{print $1}')
[ "$mode" = 1024x768 ] || fail "./run changed the display mode to $mode"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"

start_show --window --reduce-flashing
show_window >/dev/null || fail "./run --window: no window; $(cat "$WORK/show.err")"
tr '\0' ' ' <"/proc/$SHOW_PID/cmdline" | grep -q -- '--window --reduce-flashing' ||
  fail "the show was started as: $(tr '\0' ' ' <"/proc/$SHOW_PID/cmdline")"
wait_geometry "640 480" 5 || fail "./run --window: the window is $(window_geometry "$(find_window)")"
fullscreen && fail "./run --window: the window is fullscreen"
read -r x y < <(window_origin)
shows_picture "640x480+$x+$y" || fail "./run --window: nothing shown"
alt_enter
wait_geometry "1024 768" 5 || fail "Alt+Enter did not make the window fullscreen: $(window_geometry "$(find_window)")"
fullscreen || fail "after Alt+Enter the window is not fullscreen"
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wait_exit 2 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
grep -q Error "$WORK/show.err" && fail "an error was reported: $(cat "$WORK/show.err")"
echo ok
