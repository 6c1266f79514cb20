// trelvin-cursor-image: prints how many pixels of the pointer's current cursor image are
// not fully transparent, as the X server reports it (XFixes). 0 means no cursor is seen.
// For the window tests; exits 1 when the display or the extension is missing.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "trelvin-cursor-image: cannot open the display\n");
    return 1;
  }
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
    std::fprintf(stderr, "trelvin-cursor-image: the display has no XFixes\n");
    return 1;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) {
    std::fprintf(stderr, "trelvin-cursor-image: no cursor image\n");
    return 1;
  }
  // Pixels are ARGB in the low 32 bits of each unsigned long.
  long visible = 0;
  const long count = static_cast<long>(image->width) * image->height;
  for (long i = 0; i < count; ++i) {
    if (((image->pixels[i] >> 24) & 0xFF) != 0) ++visible;
  }
  std::printf("%ld\n", visible);
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
