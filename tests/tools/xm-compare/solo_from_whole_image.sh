#!/usr/bin/env bash
# xm-compare --solo plays channels cut from the whole song's image: the image it renders
# is the whole song's, byte for byte (retuned samples, tempo and all), except for the
# notes and instruments of the silenced channels.
#   solo_from_whole_image.sh BIN_DIR SONG.xm
set -euo pipefail
bin=$1 song=$2
work=$(mktemp -d /tmp/solo-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/xm-import" --quiet "$song" "$work/whole.mxm"
"$bin/mxm-render" "$work/whole.mxm" --out "$work/ref.wav" --seconds 3 2>/dev/null
"$bin/xm-compare" "$song" "$work/ref.wav" --seconds 2 --solo 1 --work "$work/w" >/dev/null
python3 - "$work/whole.mxm" "$work/w/all.mxm" <<'PY'
import struct, sys
whole, solo = (open(p, 'rb').read() for p in sys.argv[1:3])
assert len(whole) == len(solo), f"solo image is {len(solo)} bytes, the whole song's {len(whole)}"
channels, = struct.unpack_from('<I', whole, 12)
length, = struct.unpack_from('<I', whole, 4)
# Walk the patterns of the whole image: every byte that differs must be the note or the
# instrument of a cell on a channel other than 1, made 0.
allowed = set()
for p in sorted({whole[80 + o] for o in range(length)}):
    at, = struct.unpack_from('<I', whole, 848 + 4 * p)
    rows, = struct.unpack_from('<I', whole, at)
    i = at + 4
    for _ in range(rows):
        while whole[i] != 0:
            flags = whole[i]; i += 1
            if flags & 0x20:
                if flags & 0x1F != 1: allowed.update((i, i + 1))
                i += 2
            i += (1 if flags & 0x40 else 0) + (2 if flags & 0x80 else 0)
        i += 1
diff = [k for k in range(len(whole)) if whole[k] != solo[k]]
assert diff, "the solo image equals the whole song's"
bad = [k for k in diff if k not in allowed or solo[k] != 0]
assert not bad, f"bytes changed outside the silenced notes: {bad[:5]}"
print(f"ok: {len(diff)} note and instrument bytes silenced, the rest as the whole song's image")
PY
