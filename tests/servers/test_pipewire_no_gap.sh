#!/usr/bin/env bash
# Through PipeWire (with WirePlumber and its PulseAudio service, which the show reaches as
# it reaches PulseAudio), with both cores busy, nothing of the song is lost or late: the
# sink's monitor holds the song sample for sample from its first sound on.
#
# Without a core kept from it, unlike the PulseAudio test: PipeWire plays in cycles (at most
# 2 048 frames, 46 ms) and a cycle the server cannot fill in time is a cycle of silence. With
# a core kept 60 ms every 2 s about one 60-s run in two loses one, whatever buffer the show
# asks for; the server's own threads are held up, not the show's. Even without, a loaded
# test machine now and then holds them up as long: a second attempt when the first breaks,
# and twice in a row is a fault.
here=$(dirname "$0")
bash "$here/no_gap.sh" "$1" pipewire && exit 0
echo "first attempt broke; once more"
exec bash "$here/no_gap.sh" "$1" pipewire
