#!/usr/bin/env bash
# The manual page (section 1, roff on standard output) of one tool, made by help2man from
# the tool's own --help and --version, so that the page says what --help says:
#   scripts/tool-man-page.sh NAME SUMMARY DATE COMMAND...
# NAME is the tool's name, SUMMARY the one line after it (packaging/tools.txt), DATE the
# release's date (YYYY-MM-DD), which the page carries instead of today's. COMMAND... runs
# the tool: its path, with an emulator before it in a cross build.
#
# The tools write their usage as "usage: tool ..." with further forms indented under it;
# help2man wants "Usage:" and "  or:". A wrapper of the tool's name hands help2man the text
# in that form; nothing else of it changes.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: scripts/tool-man-page.sh NAME SUMMARY DATE COMMAND..." >&2; exit 2; }
name=$1 summary=$2 date=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The command as the wrapper runs it, each word quoted for the shell.
command=$(printf '%q ' "$@")

cat >"$work/$name" <<WRAPPER
#!/bin/sh
[ "\$1" = --help ] || exec $command "\$@"
$command --help | awk -v name="$name" '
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
# A build not yet released (its date "unreleased") carries today's date.
epoch=$(date -u -d "$date" +%s 2>/dev/null) || epoch=$(date -u +%s)
SOURCE_DATE_EPOCH=$epoch \
  help2man --no-info --no-discard-stderr --section=1 --manual="trelvin tools" \
           --name="$summary" --include="$work/see-also.h2m" "$work/$name"
