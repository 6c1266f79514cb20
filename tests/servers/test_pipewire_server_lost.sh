#!/usr/bin/env bash
# PipeWire goes away in the middle of the show and comes back: the show draws on, and its
# sound is back within a second at the place the show's clock says (server_lost.sh).
exec bash "$(dirname "$0")/server_lost.sh" "$1" pipewire
