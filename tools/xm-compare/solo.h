// The two readers of xm-compare's --make-solo and --solo: a copy of an XM file in which only
// some channels sound, and a module image cut down the same way in place. Both take
// untrusted bytes: the XM file is checked by the importer's own reader before a byte of it
// is walked, and the image by the module validator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rewrites the packed pattern data of the XM file `in` so that only the `solo` channels keep
// their notes; the rest of the file (header, instruments, samples) is copied as it is.
// False with a one-line reason in *error.
bool MakeSolo(const std::vector<uint8_t>& in, const std::vector<uint32_t>& solo, std::vector<uint8_t>* out,
              std::string* error);

// Silences every channel of a module image but the `solo` ones, in place. False with a
// one-line reason in *error, the image unchanged.
bool CutSolo(std::vector<uint8_t>* image, const std::vector<uint32_t>& solo, std::string* error);
