/*
 * Gathers the separate picture blocks into one pointer table.
 */
#include "data/picture_blocks.h"

// Indices run one behind the names: PictureBlocks[0] is PictureBlock01, PictureBlocks[12] is
// PictureBlock13.
const uint8_t* const PictureBlocks[13] = {
    PictureBlock01, PictureBlock02, PictureBlock03, PictureBlock04, PictureBlock05,
    PictureBlock06, PictureBlock07, PictureBlock08, PictureBlock09, PictureBlock10,
    PictureBlock11, PictureBlock12, PictureBlock13,
};
