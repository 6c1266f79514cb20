// The sample codec's decoder and the assembly of the module image. The song's sample
// data is kept as a 32-band subband stream: per group of up to 16 blocks one quantisation
// class per band, per block 32 band codes of 2 or 4 bits. Decoding dequantises the codes,
// runs a 64x32 cosine matrix and a 512-tap window with overlap-add, and emits 32 signed
// 8-bit PCM samples per block; the first 480 samples (15 blocks) are dropped.
//
// All arithmetic on band values, matrix, window and accumulator is double precision, and
// every sum runs in one fixed order, so the bytes are the same on every machine. Main
// thread, once at start-up (and in the tools), before any other thread exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t BandCount = 32;         // bands, and samples per block
constexpr uint32_t GroupBlocks = 16;       // blocks per group (the last may have fewer)
constexpr uint32_t WindowTaps = 512;       // window length and accumulator size
constexpr uint32_t DroppedSamples = 480;   // the filter bank's start-up, 15 blocks
constexpr uint32_t MinStreamBlocks = DroppedSamples / BandCount;
constexpr size_t GroupMaskBytes = 12;      // ClassMask2, ClassMask1, ClassMask0
constexpr size_t ModuleImageBytes = 1048576;

// A stream on its own (not behind a known stored part) is judged as if behind a stored
// part of this size, which leaves room for at most 31 812 blocks.
constexpr size_t BareStreamStoredBytes = 31047;

// Bits per code and scale of each class; class 0 is a silent band, class 7 decodes as 6.
constexpr uint8_t ClassBits[8] = {0, 2, 2, 4, 2, 4, 4, 4};
constexpr int32_t ClassScale[8] = {0, 1, 2, 4, 4, 8, 16, 16};

// The window is a sum of eight cosines whose coefficients are kept as the bit patterns of
// 32-bit floats, widened to double where they are used.
constexpr uint32_t WindowCoefficientBits[8] = {0x3DFFFDE7, 0xBE800000, 0x3E7F09D9, 0xBE70778A,
                                               0x3E350657, 0xBDAF965B, 0x3CB14CA9, 0xBAFD5CB8};

struct DecoderState {
  double Window[WindowTaps];              // synthesis window, from InitSynthesis
  double Matrix[BandCount][64];           // row b: the 64 cosines of band b
  double Overlap[WindowTaps];             // output accumulator; entry 511 is the oldest
  double Bands[GroupBlocks][BandCount];   // one group's band values, block-major
};

// Fills Window and Matrix and clears Overlap.
void InitSynthesis(DecoderState* state);

// Reads one group of g (1..16) blocks from `record` into Bands[0..g-1] and returns the
// bytes it consumed: 12 plus the code bytes. Rows from g on keep what they held.
size_t ReadBlockGroup(DecoderState* state, const uint8_t* record, uint32_t g);

// Adds one block's contribution (x: its 32 band values) to Overlap, as the reference form
// of the arithmetic: for each of the 64 matrixed values, bands summed 0..31.
void SynthesizeBlock(DecoderState* state, const double* x);

// One output sample from an accumulator entry: truncated toward zero, clamped to -128..127.
int8_t OutputSample(double v);

// Decodes a whole stream and writes its 32N - 480 samples at `destination`, nothing else.
// Returns the number written. The stream is trusted (a file's stream goes through
// ValidateSampleStream first); a stream of fewer than 15 blocks writes nothing.
size_t DecodeSamples(DecoderState* state, const uint8_t* stream, int8_t* destination);

// Number of samples a stream of `blocks` blocks decodes to.
inline size_t DecodedSampleCount(uint32_t blocks) {
  return blocks < MinStreamBlocks ? 0 : size_t{BandCount} * blocks - DroppedSamples;
}

// Largest block count whose output fits the module buffer behind a stored part of
// `storedBytes` bytes (0 when the stored part alone fills it).
uint32_t MaxStreamBlocks(size_t storedBytes);

// Checks a stream of `size` bytes read from a file: BlockCount, every class mask and every
// band's codes inside the data, at least 15 blocks, and no more than fit behind a stored
// part of `storedBytes`. Bytes after the last group are allowed and ignored. Returns true,
// or false with a one-line description of the first fault in *error.
bool ValidateSampleStream(const uint8_t* stream, size_t size, size_t storedBytes, std::string* error);

// The decoder's packed form runs while VectorPath() is on (support/vector_path.h), on
// x86-64 where the processor has AVX2; both paths give the same bytes.

// Makes the 1 MiB module image: zero-filled pages, the stored part copied to the start,
// the stream decoded directly behind it. Never freed; the player keeps addresses into it.
// Trusts its input: the stored part and the stream must fit the buffer together.
uint8_t* BuildModuleImage(const uint8_t* stored, size_t storedSize, const uint8_t* stream);
