#include "visual/zoom_blur.h"

// Interim: the zoom blur follows.
void ZoomBlur(Pixel*, int32_t, int32_t, float, float, float) {}
