// Turns a tracker XM file (version 0x0104) into a module image with its sample data in
// place, ready for the player's loader. The XM file is untrusted: every read is bounds-
// checked, and a file that cannot be read in full is refused with a one-line reason.
// What the player cannot express is reported as a warning that names the instrument,
// sample, pattern or command concerned; nothing is dropped without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/import/import_options.h"

// True when the data starts with the XM signature "Extended Module: ".
bool IsXmFile(const uint8_t* data, size_t size);

// Converts the XM file in data[0..size) into a module image. Returns true on success, with
// the image in *image and any warnings appended to *warnings. Returns false on failure, with
// a one-line reason in *error; *image is then left empty. warnings may be null.
bool ImportXm(const uint8_t* data, size_t size, std::vector<uint8_t>* image,
             std::vector<std::string>* warnings, std::string* error);
// The same with the conversions chosen by options (the call above uses the defaults).
bool ImportXm(const uint8_t* data, size_t size, const XmImportOptions& options,
             std::vector<uint8_t>* image, std::vector<std::string>* warnings,
             std::string* error);
