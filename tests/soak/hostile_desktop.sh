#!/usr/bin/env bash
# A hostile desktop for a while (default 60 s) under Xvfb and openbox: Alt+Enter every
# 200 ms, storms of resizes, minimise and restore, the focus taken by another window, and
# the screen's size changed through RandR (Xvfb fixes a screen's depth when it starts: no
# depth change can be made while it runs). The show must keep
# presenting and keep its sound (the capture of SDL's disk audio driver is the song as
# mxm-render plays it, with no gap), and Escape must still end it with code 0. Run by hand.
#
#   tests/soak/hostile_desktop.sh build/bin/trelvin [SECONDS]
. "$(dirname "$0")/lib.sh"
DURATION=${2:-60}
render_song $((DURATION + 20))
start_display 1280x1024x24
heard="$WORK/heard.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_show
show_window >/dev/null || fail "no window; stderr: $(cat "$WORK/show.err")"
xlogo -geometry 200x200+900+700 >/dev/null 2>&1 &
OTHER_PID=$!
sleep 1
other=$(xdotool search --name '^xlogo$' 2>/dev/null | head -n 1)
randr_sizes=$(xrandr 2>/dev/null | awk '/^ +[0-9]+x[0-9]+/{print $1}' | tr '\n' ' ')

alive() { kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended during the storm; stderr: $(cat "$WORK/show.err")"; }
end=$(($(date +%s) + DURATION))

# The rest of the desktop's hostility runs beside the key presses, about once a second.
storm() {
  local step=0 k
  RANDOM=15
  while [ "$(date +%s)" -lt "$end" ]; do
    case $((step % 4)) in
      0)  # a storm of resizes, each a different size
        for k in 1 2 3 4 5 6; do
          timeout 2 xdotool windowsize "$(find_window)" $((200 + RANDOM % 1800)) $((150 + RANDOM % 1200)) 2>/dev/null &&
            echo resize
        done ;;
      1)  # minimise, then restore
        timeout 2 xdotool windowminimize "$(find_window)" 2>/dev/null; sleep 0.1
        timeout 2 xdotool windowmap "$(find_window)" 2>/dev/null
        timeout 2 xdotool windowactivate "$(find_window)" 2>/dev/null && echo minimise ;;
      2)  # the focus goes to another window
        [ -n "$other" ] && timeout 2 xdotool windowactivate "$other" 2>/dev/null && echo focus ;;
      3)  # the screen changes size: a RandR size where Xvfb lists several, else its frame buffer
        if [ "$(echo $randr_sizes | wc -w)" -gt 1 ]; then
          xrandr -s "$(echo $randr_sizes | cut -d' ' -f$((1 + RANDOM % $(echo $randr_sizes | wc -w))))" >/dev/null 2>&1 && echo screen
        else
          xrandr --fb $((step % 8 == 3 ? 1024 : 1280))x$((step % 8 == 3 ? 768 : 1024)) >/dev/null 2>&1 && echo screen
        fi ;;
    esac
    step=$((step + 1))
    sleep 1
  done
}
storm >"$WORK/storm.log" 2>&1 &
STORM_PID=$!

# Alt+Enter every 200 ms: 25 presses in one xdotool run (starting a process per
# press takes longer than 200 ms on a busy machine), the show's window given the focus
# again before each run (the storm takes it away).
presses=0
while [ "$(date +%s)" -lt "$end" ]; do
  chain=()
  for k in $(seq 25); do
    chain+=(keydown Alt_L keydown Return sleep 0.03 keyup Return keyup Alt_L sleep 0.17)
  done
  timeout 2 xdotool windowfocus "$(find_window)" 2>/dev/null
  timeout 10 xdotool "${chain[@]}"
  presses=$((presses + 25))
  alive
done
wait "$STORM_PID"
counts=("$presses" "$(grep -c resize "$WORK/storm.log")" "$(grep -c minimise "$WORK/storm.log")"
        "$(grep -c focus "$WORK/storm.log")" "$(grep -c screen "$WORK/storm.log")")
xrandr --fb 1280x1024 >/dev/null 2>&1

# Settle in a window of known size and look: the show still presents.
win=$(find_window)
timeout 2 xdotool windowactivate "$win" 2>/dev/null
read -r w h < <(window_geometry "$win")
if [ "$w" != "1280" ]; then
  timeout 2 xdotool windowsize "$win" 640 480 2>/dev/null; sleep 0.5
fi
read -r x y < <(xwininfo -id "$(find_window)" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}')
shows_picture "300x200+$((x + 10))+$((y + 10))" || fail "nothing shown after the storm"
alive
size1=$(stat -c %s "$heard"); sleep 1; size2=$(stat -c %s "$heard")
[ "$size2" -gt "$size1" ] || fail "the sound stopped"

timeout 2 xdotool windowfocus "$(find_window)" 2>/dev/null; sleep 0.2
press Escape
wait_exit 2 || fail "Escape did not end the show within 2 s"
[ "$RC" = 0 ] || fail "exit code $RC"
kill "$OTHER_PID" 2>/dev/null

heard_bytes=$(( ($(stat -c %s "$heard") - $(first_sound "$heard" 0)) / 4 * 4 - BYTES_PER_SECOND / 2 ))
parted=$(heard_matches "$heard" "$heard_bytes") || fail "the sound $parted"
echo "ok: ${DURATION} s: ${counts[0]} Alt+Enter, ${counts[1]} resizes, ${counts[2]} minimise/restore," \
  "${counts[3]} focus losses, ${counts[4]} screen size changes;" \
  "$(awk -v b="$heard_bytes" -v r=$BYTES_PER_SECOND 'BEGIN{printf "%.1f", b / r}') s of song heard as rendered; exit 0"
