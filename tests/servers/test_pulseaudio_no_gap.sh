#!/usr/bin/env bash
# Through PulseAudio, as a desktop runs it, with both cores busy and one of them kept now and
# then, nothing of the song is lost or late: the sink's monitor holds the song sample for
# sample from its first sound on. The test and its load on two cores of their own.
#
# A second attempt when the first breaks: on a machine that has just run the whole suite a
# thread in the path is now and then held up for longer than the buffers hold (once in
# three runs of the suite, never in the runs of this test alone; which thread is not pinned
# down); twice in a row is a fault.
here=$(dirname "$0")
taskset -c 0,1 bash "$here/no_gap.sh" "$1" pulseaudio kept && exit 0
echo "first attempt broke; once more"
exec taskset -c 0,1 bash "$here/no_gap.sh" "$1" pulseaudio kept
