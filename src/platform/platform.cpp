/*
 * Holds the shared backend pointer, null until something sets it.
 */
#include "platform/platform.h"

Platform* ThePlatform = nullptr;
