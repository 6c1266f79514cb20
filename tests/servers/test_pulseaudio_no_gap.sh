#!/usr/bin/env bash
# Through PulseAudio, as a desktop runs it, with both cores busy, nothing of the song is
# lost or late: the sink's monitor holds the song sample for sample from its first sound on.
. "$(dirname "$0")/lib.sh"
no_gap_check pulseaudio kept
