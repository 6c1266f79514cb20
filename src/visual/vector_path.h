// The visual kernels' choice between their fast forms (packed SSE2 for the zoom blur, the
// landscape, the fade and the dots; two overlapping chains for the smear) and the plain
// ones. Both give the same words. The plain forms are always compiled, so a build for a
// processor without SSE2 has a tested path, and the tests switch the fast ones off to
// compare the two.
#pragma once

// On by default where the processor has SSE2 (every x86-64 build). Returns the previous
// setting; without SSE2 only the plain path exists and this returns false. Main thread
// only, and not while a frame is being drawn.
bool SetVisualVectorPath(bool enable);

// Whether the kernels take their packed path now. Read once per call or per row, never
// per pixel.
bool VisualVectorPath();
