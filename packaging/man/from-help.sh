#!/bin/sh
# A manual page in section 1 from a tool's --help: its usage lines (the "usage: " taken
# off, their continuations kept aligned) as the synopsis, the rest as the description, set
# as written (the texts are laid out for a terminal already).
#   from-help.sh OUTPUT TOOL SUMMARY VERSION DATE COMMAND...
# COMMAND... runs the tool (an emulator before it when the build is a cross build); it is
# given --help. OUTPUT appears only when the page is whole.
set -eu
out=$1 tool=$2 summary=$3 version=$4 date=$5
shift 5
help=$("$@" --help)
upper=$(printf '%s' "$tool" | tr '[:lower:]' '[:upper:]')
{
  printf '.TH %s 1 "%s" "trelvin %s" "trelvin tools"\n' "$upper" "$date" "$version"
  printf '.SH NAME\n%s \\- %s\n' "$tool" "$summary"
  printf '%s\n' "$help" | awk '
    function roff(line) {
      gsub(/\\/, "\\e", line); gsub(/-/, "\\-", line)
      if (line ~ /^[.'"'"']/) line = "\\&" line
      return line
    }
    BEGIN { section = "SYNOPSIS"; print ".SH SYNOPSIS"; print ".nf" }
    section == "SYNOPSIS" && /^usage: / { print roff(substr($0, 8)); next }
    section == "SYNOPSIS" && /^       / { print roff(substr($0, 8)); next }
    section == "SYNOPSIS" {
      section = "DESCRIPTION"; print ".fi"; print ".SH DESCRIPTION"; print ".nf"
      if ($0 == "") next
    }
    { print roff($0) }
    END { print ".fi" }'
  printf '.SH VERSION\nThis page describes %s as of trelvin %s; \\fB%s \\-\\-version\\fR prints the version.\n' \
    "$tool" "$version" "$tool"
  printf '.SH SEE ALSO\n.BR trelvin (6)\n'
} >"$out.part"
mv "$out.part" "$out"
