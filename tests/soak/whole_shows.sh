#!/usr/bin/env bash
# Whole shows in a row (default ten), each left to end by itself under Xvfb and openbox,
# with SDL's disk audio driver capturing what the device plays. Each must exit 0 at its
# end, keep its resident memory at 170 s within 1 MB of that at 10 s, and its capture must
# be the song as mxm-render plays it from the first sound to the end (no gap, skip or
# repeat). Run by hand; about 3 minutes a show.
#
#   tests/soak/whole_shows.sh build/bin/trelvin [COUNT]
. "$(dirname "$0")/lib.sh"
COUNT=${2:-10}
render_song 190
start_display 1024x768x24
failures=0
for n in $(seq "$COUNT"); do
  heard="$WORK/heard.raw"
  rm -f "$heard"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_show
  started=$(date +%s.%N)
  since() { awk -v s="$started" -v now="$(date +%s.%N)" 'BEGIN{print now - s}'; }
  until awk -v t="$(since)" 'BEGIN{exit !(t >= 10)}'; do sleep 0.2; done
  rss10=$(show_rss)
  until awk -v t="$(since)" 'BEGIN{exit !(t >= 170)}'; do sleep 0.5; done
  rss170=$(show_rss)
  if ! wait_exit 30; then
    echo "show $n: did not end by itself within 200 s" >&2
    failures=$((failures + 1))
    kill "$SHOW_PID"; wait "$SHOW_PID"; SHOW_PID=""
    continue
  fi
  took=$(since)
  # Everything captured but the last half second, which the device may cut at the close.
  at=$(first_sound "$heard" 0 || echo 0)
  bytes=$(( ($(stat -c %s "$heard") - at - BYTES_PER_SECOND / 2) / 4 * 4 ))
  verdict=ok
  [ "$RC" = 0 ] || verdict="exit code $RC"
  growth=$((rss170 - rss10))
  [ "${growth#-}" -le 1024 ] || verdict="resident memory grew by $growth kB"
  [ "$bytes" -ge $((170 * BYTES_PER_SECOND)) ] || verdict="only $((bytes / BYTES_PER_SECOND)) s captured"
  if ! parted=$(heard_matches "$heard" "$bytes"); then verdict="capture $parted"; fi
  printf 'show %d: %s; ran %.1f s, exit %s, RSS %d kB at 10 s, %d kB at 170 s (%+d kB), %.1f s of song heard as rendered after %.2f s\n' \
    "$n" "$verdict" "$took" "$RC" "$rss10" "$rss170" "$growth" \
    "$(awk -v b="$bytes" -v r=$BYTES_PER_SECOND 'BEGIN{print b / r}')" \
    "$(awk -v b="$at" -v r=$BYTES_PER_SECOND 'BEGIN{print b / r}')"
  [ "$verdict" = ok ] || failures=$((failures + 1))
done
[ "$failures" = 0 ] || fail "$failures of $COUNT shows failed"
echo "ok: $COUNT whole shows"
