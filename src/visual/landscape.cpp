#include "visual/landscape.h"

// Interim: the landscape follows.
void InitLandscape() {}
void RenderLandscape(float, int32_t, int32_t, Pixel, const Pixel*, Pixel*) {}
