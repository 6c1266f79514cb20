#!/usr/bin/env bash
# Through PipeWire (with WirePlumber and its PulseAudio service, which the show reaches as
# it reaches PulseAudio), with both cores busy, nothing of the song is lost or late: the
# sink's monitor holds the song sample for sample from its first sound on.
#
# Without a core kept from it, unlike the PulseAudio test: the PulseAudio service fills its
# streams from its main thread, which PipeWire never runs in real time, one cycle (at most
# 2 048 frames, 46 ms) ahead. A core kept for 60 ms from that thread costs a cycle of
# silence whatever the show does (about one 60-s run in two here).
. "$(dirname "$0")/lib.sh"
no_gap_check pipewire
