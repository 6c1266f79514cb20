#!/bin/sh
# A manual page in section 1 from a tool's --help and --version, made by help2man through
# scripts/tool-man-page.sh, so that the page says what --help says.
#   from-help.sh OUTPUT TOOL SUMMARY VERSION DATE COMMAND...
# COMMAND... runs the tool (an emulator before it when the build is a cross build). VERSION
# is the tool's own (it prints it); DATE is the release's, which the page carries. OUTPUT
# appears only when the page is whole.
set -eu
out=$1 tool=$2 summary=$3 date=$5
shift 5
bash "$(dirname "$0")/../../scripts/tool-man-page.sh" "$tool" "$summary" "$date" "$@" >"$out.part"
mv "$out.part" "$out"
