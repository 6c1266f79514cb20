#include "display/present.h"

// Interim: presentation follows.
void PresentImage(const uint32_t*) {}
