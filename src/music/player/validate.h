// Validation of a module image that comes from a file: every offset, length, count,
// cell, envelope and loop the player would rely on is checked before LoadModule sees it.
// The built-in song is trusted and skips this. Main thread (tools), before loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Zero bytes kept behind a file's image: the mixer's interpolation may read the point
// after the last one it plays (with weight 0) when a ping-pong loop turns at its end.
constexpr size_t ModuleImagePadding = 16;

// The largest module image file the tools read: far beyond any song. They check a file's
// size against it before reading it (tools/common/files.h).
constexpr size_t MaxModuleFileBytes = size_t{256} << 20;

// True when the data begins with the module image's magic ("MXM" and a zero byte),
// so a tool can tell a module image (perhaps a broken one) from some other file.
bool HasModuleMagic(const uint8_t* data, size_t size);

// True when the image of `size` bytes is safe to load and play, otherwise false with a
// one-line description of the first fault in *error.
bool ValidateModule(const uint8_t* image, size_t size, std::string* error);

// Validates the image in `image` (named `name` in messages) and appends the
// ModuleImagePadding zero bytes. Returns true, or false with a one-line message in *error.
bool PrepareModuleImage(std::vector<uint8_t>& image, const char* name, std::string* error);
