#include "shell/shell.h"

int32_t ScreenWidth = 0, ScreenHeight = 0;
int32_t FrameWidth = 0, FrameHeight = 0;
int32_t FrameBytes = 0;
int32_t KeyTable[256] = {};
int32_t Windowed = 1;
int32_t DisplayReady = 0;
Rect32 WindowRect = {0, 0, 0, 0};

// Interim: the start-up and window procedure follow.
int RunShow() { return 0; }
void PumpMessages() {}
void ReportError(const char*) {}
void StartMusic() {}
void StopMusic() {}
void ResetShellState() {}
