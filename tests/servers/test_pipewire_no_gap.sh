#!/usr/bin/env bash
# Through PipeWire (with WirePlumber and its PulseAudio service, as a desktop runs it), the
# show on PipeWire's own stream, with both cores busy and one of them kept now and then,
# nothing of the song is lost or late: the sink's monitor holds the song sample for sample
# from its first sound on. The test and its load on two cores of their own.
#
# PipeWire plays in cycles (2 048 frames, 46 ms); a cycle one of the graph's clients cannot
# fill in time is a cycle of silence, so the thread that fills the show's runs in real time
# (as the desktop's broker grants it; the harness stands in for the broker). Through the
# PulseAudio service the service's own main loop, which the show cannot raise, fills the
# show's stream, and a kept core left a gap in about one run in two.
here=$(dirname "$0")
exec taskset -c 0,1 bash "$here/no_gap.sh" "$1" pipewire kept
