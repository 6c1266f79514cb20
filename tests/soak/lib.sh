# Shared by the soak and fault scripts: the window tests' display and show helpers, plus
# the song as mxm-render plays it and comparisons of a capture of SDL's disk audio driver
# against it. Sourced with the show's path as $1.
. "$(dirname "${BASH_SOURCE[0]}")/../window/lib.sh"
RENDER=$(dirname "$SHOW")/mxm-render
. "$(dirname "${BASH_SOURCE[0]}")/song.sh"

# Resident memory of the show in kB.
show_rss() { awk '/^VmRSS:/{print $2}' "/proc/$SHOW_PID/status" 2>/dev/null; }

press() {  # press KEY...: keys held together, released in reverse order, in one xdotool call
  local k chain=()
  for k in "$@"; do chain+=(keydown "$k"); done
  chain+=(sleep 0.03)
  for ((k = $#; k >= 1; k--)); do chain+=(keyup "${!k}"); done
  xdotool "${chain[@]}"
}
