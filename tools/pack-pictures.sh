#!/usr/bin/env bash
# Regenerates the embedded picture blocks src/data/picture_block_NN.cpp from the sources
# content/pictures/picture-NN.png (NN = 01 .. 13), with picture-pack. Run it after
# changing or replacing any picture, then rebuild and commit the sources with the data:
#
#   tools/pack-pictures.sh
#
# Blocks 01 and 06 are 2 bits per pixel, the others 1 bit (see src/visual/pictures.cpp).
# The test_tools suite checks that the committed data still matches the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
# Configure once, then let the build bring picture-pack up to date (quick when it is).
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target picture-pack >/dev/null
for n in $(seq -w 1 13); do
  bits=1
  if [ "$n" = 01 ] || [ "$n" = 06 ]; then bits=2; fi
  build/bin/picture-pack --bits "$bits" --cpp "PictureBlock$n" \
    "content/pictures/picture-$n.png" "src/data/picture_block_$n.cpp"
done
echo "packed 13 pictures into src/data/"
