// Voxel landscape: sine-generated terrain flown over and blended into the frame.
#pragma once

#include <cstdint>

#include "visual/support.h"

void InitLandscape();
void RenderLandscape(float landscapeTime, int32_t t, int32_t smoothTerrain, Pixel landscapeColour,
                     const Pixel* landscapeBaseMap, Pixel* frame);
