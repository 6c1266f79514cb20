#!/usr/bin/env bash
# One no-gap check (lib.sh's no_gap_check): no_gap.sh SHOW KIND [kept]. The no-gap tests
# run it, each attempt a process of its own that starts and stops its own server.
. "$(dirname "$0")/lib.sh"
no_gap_check "$2" "${3:-}"
