// The SDL2 backend of the platform layer (interim).
#pragma once
#include <cstdlib>
#include "platform/headless_platform.h"
class SdlPlatform : public HeadlessPlatform {};
