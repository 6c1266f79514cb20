#!/usr/bin/env bash
# The manual page (section 1, roff on standard output) of one tool, made by help2man from
# the tool's own --help and --version, so that the page says what --help says:
#   scripts/tool-man-page.sh TOOL SUMMARY DATE
# TOOL is the built executable, SUMMARY the one line after its name (packaging/tools.txt),
# DATE the release's date (YYYY-MM-DD), which the page carries instead of today's.
#
# The tools write their usage as "usage: tool ..." with further forms indented under it;
# help2man wants "Usage:" and "  or:". A wrapper of the tool's name hands help2man the text
# in that form; nothing else of it changes.
set -euo pipefail
[ $# = 3 ] || { echo "usage: scripts/tool-man-page.sh TOOL SUMMARY DATE" >&2; exit 2; }
tool=$(readlink -f "$1") summary=$2 date=$3
name=$(basename "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/$name" <<WRAPPER
#!/bin/sh
[ "\$1" = --help ] || exec "$tool" "\$@"
"$tool" --help | awk -v name="$name" '
  NR == 1 && /^usage: / { sub(/^usage: /, "Usage: "); line = \$0; synopsis = 1; next }
  synopsis && /^ +/ {
    text = \$0; sub(/^ +/, "", text)
    if (index(text, name " ") == 1 || text == name) { print line; line = "  or:  " text }
    else line = line " " text   # an option list wrapped onto the next line
    next
  }
  synopsis { print line; synopsis = 0 }
  { print }
  END { if (synopsis) print line }'
WRAPPER
chmod +x "$work/$name"

printf '[SEE ALSO]\n.BR trelvin (6)\n' >"$work/see-also.h2m"
SOURCE_DATE_EPOCH=$(date -u -d "$date" +%s) \
  help2man --no-info --no-discard-stderr --section=1 --manual="trelvin tools" \
           --name="$summary" --include="$work/see-also.h2m" "$work/$name"
