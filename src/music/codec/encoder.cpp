// The sample encoder (see encoder.h for the scheme). Band values are in the decoder's own
// units: a code of class c stands for (q + 0.5) x Scale(c). Errors are measured in those
// units squared, which the synthesis maps to about the same energy per output sample.
#include "music/codec/encoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "music/codec/sample_codec.h"

namespace {

constexpr uint32_t UsableClasses = 7;  // class 7 decodes as 6 and is never written

// Classes in order of range, smallest first: the plain choice takes the first that holds.
constexpr uint8_t ClassesByRange[6] = {1, 2, 4, 3, 5, 6};

struct Band {
  int32_t lowest, highest;  // code range
  double scale;
};

Band BandOf(uint32_t cls) {
  const int32_t half = 1 << (ClassBits[cls] - 1);
  return {-half, half - 1, static_cast<double>(ClassScale[cls])};
}

// The code whose level (q + 0.5) x scale lies nearest to x, within the class's range.
int32_t NearestCode(double x, const Band& band) {
  const double q = std::floor(x / band.scale);
  if (q < band.lowest) return band.lowest;
  if (q > band.highest) return band.highest;
  return static_cast<int32_t>(q);
}

size_t CodeBytes(uint32_t cls, uint32_t g) { return (g * ClassBits[cls] + 7) / 8; }

// Band values of every block: the transpose of the synthesis. Block n's synthesis adds
// s(i) x Window[k] (i = k mod 64) to the output sample 32n + 511 - k, so its analysis
// folds the window-weighted input into 64 values and multiplies them by the matrix.
void Analyse(const DecoderState& st, const std::vector<double>& input, uint32_t blocks, double gain,
             std::vector<double>* values) {
  values->assign(size_t{blocks} * BandCount, 0.0);
  for (uint32_t n = 0; n < blocks; ++n) {
    double folded[64];
    for (uint32_t i = 0; i < 64; ++i) {
      double sum = 0;
      for (uint32_t m = 0; m < 8; ++m) sum += st.Window[64 * m + i] * input[32 * n + 511 - 64 * m - i];
      folded[i] = sum;
    }
    for (uint32_t b = 0; b < BandCount; ++b) {
      double sum = 0;
      for (uint32_t i = 0; i < 64; ++i) sum += st.Matrix[b][i] * folded[i];
      (*values)[size_t{n} * BandCount + b] = gain * sum;
    }
  }
}

// Energy of the filter bank per output sample: synthesis after an analysis scaled by its
// inverse is close to the identity.
double BankEnergy(const DecoderState& st) {
  double energy = 0;
  for (uint32_t b = 0; b < BandCount; ++b)
    for (uint32_t k = 0; k < WindowTaps; ++k) {
      const double h = st.Matrix[b][k % 64] * st.Window[k];
      energy += h * h;
    }
  return energy / BandCount;
}

struct Groups {
  uint32_t blocks = 0;
  uint32_t count = 0;                // groups
  std::vector<double> error;         // [group][band][class]: squared error of the band's values
  std::vector<double> peak;          // [group][band]: largest |value|
  std::vector<uint8_t> classes;      // [group][band]: the choice
  uint32_t Size(uint32_t group) const {
    return std::min<uint32_t>(GroupBlocks, blocks - group * GroupBlocks);
  }
};

void MeasureGroups(const std::vector<double>& values, Groups* gr) {
  gr->count = (gr->blocks + GroupBlocks - 1) / GroupBlocks;
  gr->error.assign(size_t{gr->count} * BandCount * UsableClasses, 0.0);
  gr->peak.assign(size_t{gr->count} * BandCount, 0.0);
  gr->classes.assign(size_t{gr->count} * BandCount, 0);
  for (uint32_t k = 0; k < gr->count; ++k) {
    const uint32_t g = gr->Size(k);
    for (uint32_t b = 0; b < BandCount; ++b) {
      double* err = &gr->error[(size_t{k} * BandCount + b) * UsableClasses];
      double& peak = gr->peak[size_t{k} * BandCount + b];
      for (uint32_t j = 0; j < g; ++j) {
        const double x = values[(size_t{k} * GroupBlocks + j) * BandCount + b];
        peak = std::max(peak, std::fabs(x));
        err[0] += x * x;
        for (uint32_t cls = 1; cls < UsableClasses; ++cls) {
          const Band band = BandOf(cls);
          const double d = x - (NearestCode(x, band) + 0.5) * band.scale;
          err[cls] += d * d;
        }
      }
    }
  }
}

// Chooses every band-group's class for lambda; returns the stream size that results.
size_t ChooseClasses(Groups* gr, double lambda) {
  size_t size = 4;
  for (uint32_t k = 0; k < gr->count; ++k) {
    const uint32_t g = gr->Size(k);
    size += GroupMaskBytes;
    for (uint32_t b = 0; b < BandCount; ++b) {
      const double* err = &gr->error[(size_t{k} * BandCount + b) * UsableClasses];
      uint32_t best = 0;
      double bestCost = err[0];
      for (uint32_t cls = 1; cls < UsableClasses; ++cls) {
        const double cost = err[cls] + lambda * 8.0 * static_cast<double>(CodeBytes(cls, g));
        if (cost < bestCost) {
          best = cls;
          bestCost = cost;
        }
      }
      gr->classes[size_t{k} * BandCount + b] = static_cast<uint8_t>(best);
      size += CodeBytes(best, g);
    }
  }
  return size;
}

// Each band's smallest class whose range holds every value (the top cell reaches
// 2^(bits-1) x Scale); silent when every value lies nearer 0 than the smallest level.
size_t ChoosePlainClasses(Groups* gr) {
  size_t size = 4;
  for (uint32_t k = 0; k < gr->count; ++k) {
    const uint32_t g = gr->Size(k);
    size += GroupMaskBytes;
    for (uint32_t b = 0; b < BandCount; ++b) {
      const double peak = gr->peak[size_t{k} * BandCount + b];
      uint8_t chosen = 0;
      if (peak >= 0.25) {
        chosen = 6;
        for (uint8_t cls : ClassesByRange) {
          const Band band = BandOf(cls);
          if (peak <= (band.highest + 1) * band.scale) {
            chosen = cls;
            break;
          }
        }
      }
      gr->classes[size_t{k} * BandCount + b] = chosen;
      size += CodeBytes(chosen, g);
    }
  }
  return size;
}

uint32_t ReadU32Le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out->push_back(static_cast<uint8_t>(v >> (8 * b)));
}

void WriteStream(const Groups& gr, const std::vector<double>& values, std::vector<uint8_t>* out) {
  out->clear();
  PutU32(out, gr.blocks);
  for (uint32_t k = 0; k < gr.count; ++k) {
    const uint32_t g = gr.Size(k);
    const uint8_t* classes = &gr.classes[size_t{k} * BandCount];
    uint32_t masks[3] = {0, 0, 0};  // ClassMask2, ClassMask1, ClassMask0
    for (uint32_t b = 0; b < BandCount; ++b)
      for (int m = 0; m < 3; ++m) masks[m] |= ((classes[b] >> (2 - m)) & 1u) << b;
    for (uint32_t mask : masks) PutU32(out, mask);
    for (uint32_t b = 0; b < BandCount; ++b) {
      if (classes[b] == 0) continue;
      const Band band = BandOf(classes[b]);
      const uint32_t bits = ClassBits[classes[b]];
      const size_t at = out->size();
      out->resize(at + CodeBytes(classes[b], g), 0);
      for (uint32_t j = 0; j < g; ++j) {
        const int32_t q = NearestCode(values[(size_t{k} * GroupBlocks + j) * BandCount + b], band);
        const uint32_t field = static_cast<uint32_t>(q) & ((1u << bits) - 1);
        const uint32_t bit = j * bits;  // most significant bits first
        (*out)[at + bit / 8] |= static_cast<uint8_t>(field << (8 - bits - bit % 8));
      }
    }
  }
}

// Squared error of the decoded samples against the input.
double DecodedError(DecoderState* st, const std::vector<uint8_t>& stream, const int8_t* samples, size_t count,
                    std::vector<int8_t>* decoded) {
  decoded->resize(DecodedSampleCount(ReadU32Le(stream.data())));
  DecodeSamples(st, stream.data(), decoded->data());
  double error = 0;
  for (size_t t = 0; t < count; ++t) {
    const double d = static_cast<double>((*decoded)[t]) - samples[t];
    error += d * d;
  }
  return error;
}

// With the classes kept, feeds the real decoder's error back into the band values and
// quantises again. The output is truncated and clamped, so a sample that comes out right
// is right over a whole interval (and beyond the clamp at the two ends of the range);
// feeding back only the samples that come out wrong lets the values use that freedom.
// Keeps the best stream seen.
void Refine(DecoderState& st, const int8_t* samples, size_t count, const Groups& gr, uint32_t passes,
            std::vector<double>* values, std::vector<uint8_t>* stream) {
  std::vector<int8_t> decoded;
  double bestError = DecodedError(&st, *stream, samples, count, &decoded);
  std::vector<uint8_t> candidate;
  std::vector<double> residual(size_t{BandCount} * gr.blocks + WindowTaps, 0.0), correction;
  for (uint32_t pass = 0; pass < passes && bestError > 0; ++pass) {
    for (size_t t = 0; t < count; ++t)
      residual[DroppedSamples + t] = static_cast<double>(samples[t]) - decoded[t];
    Analyse(st, residual, gr.blocks, 1.0 / BankEnergy(st), &correction);
    for (uint32_t k = 0; k < gr.count; ++k)
      for (uint32_t j = 0; j < gr.Size(k); ++j)
        for (uint32_t b = 0; b < BandCount; ++b) {
          const size_t i = (size_t{k} * GroupBlocks + j) * BandCount + b;
          const uint8_t cls = gr.classes[size_t{k} * BandCount + b];
          double level = 0;
          if (cls != 0) {
            const Band band = BandOf(cls);
            level = (NearestCode((*values)[i], band) + 0.5) * band.scale;
          }
          (*values)[i] = level + correction[i];
        }
    WriteStream(gr, *values, &candidate);
    const double error = DecodedError(&st, candidate, samples, count, &decoded);
    if (error >= bestError) break;
    bestError = error;
    stream->swap(candidate);
  }
}

}  // namespace

double SnrDb(double signalEnergy, double noiseEnergy) {
  if (noiseEnergy <= 0) return 200;
  if (signalEnergy <= 0) return 0;
  return 10 * std::log10(signalEnergy / noiseEnergy);
}

bool EncodeSamples(const int8_t* samples, size_t count, const EncoderOptions& options, std::vector<uint8_t>* stream,
                  EncoderReport* report, std::string* error) {
  const size_t needed = std::max<size_t>(MinStreamBlocks, (count + DroppedSamples + BandCount - 1) / BandCount);
  if (needed > options.maxBlocks) {
    if (error != nullptr)
      *error = std::to_string(count) + " samples need " + std::to_string(needed) + " blocks; at most " +
               std::to_string(options.maxBlocks) + " fit the module buffer";
    return false;
  }
  const uint32_t blocks = static_cast<uint32_t>(needed);

  std::unique_ptr<DecoderState> st(new DecoderState());
  InitSynthesis(st.get());
  // The input as the decoder's output sees it: 480 leading samples that it drops, each
  // sample aimed at the middle of its truncation interval, zeros to the end of the window
  // of the last block.
  std::vector<double> input(size_t{BandCount} * blocks + WindowTaps, 0.0);
  for (size_t t = 0; t < count; ++t) {
    const int32_t v = samples[t];
    input[DroppedSamples + t] = v > 0 ? v + 0.5 : v < 0 ? v - 0.5 : 0.0;
  }
  std::vector<double> values;
  Analyse(*st, input, blocks, 1.0 / BankEnergy(*st), &values);

  Groups gr;
  gr.blocks = blocks;
  MeasureGroups(values, &gr);
  double lambda = 0;
  if (options.plainClasses) {
    ChoosePlainClasses(&gr);
  } else if (options.sizeFraction > 0) {
    // Larger lambda never chooses more bits for a band, so the size falls as lambda
    // grows: bisect (on a log scale) for the smallest lambda that fits.
    const double target = options.sizeFraction * static_cast<double>(count);
    double low = -24, high = 40;
    if (static_cast<double>(ChooseClasses(&gr, std::exp2(high))) > target) {
      if (error != nullptr) *error = "no stream of these samples is that small";
      return false;
    }
    for (int step = 0; step < 40; ++step) {
      const double middle = (low + high) / 2;
      if (static_cast<double>(ChooseClasses(&gr, std::exp2(middle))) <= target)
        high = middle;
      else
        low = middle;
    }
    lambda = std::exp2(high);
    ChooseClasses(&gr, lambda);
  } else {
    lambda = std::exp2((50 - options.quality) / 5);
    ChooseClasses(&gr, lambda);
  }
  WriteStream(gr, values, stream);
  if (options.refinePasses > 0) Refine(*st, samples, count, gr, options.refinePasses, &values, stream);

  if (report != nullptr) {
    // The figures come from the real decoder.
    std::vector<int8_t> decoded(DecodedSampleCount(blocks));
    DecodeSamples(st.get(), stream->data(), decoded.data());
    *report = EncoderReport();
    report->blocks = blocks;
    report->streamBytes = stream->size();
    report->lambda = lambda;
    for (size_t t = 0; t < count; ++t) {
      const double d = static_cast<double>(decoded[t]) - samples[t];
      report->signalEnergy += static_cast<double>(samples[t]) * samples[t];
      report->noiseEnergy += d * d;
      report->maxError = std::max<int32_t>(report->maxError, static_cast<int32_t>(std::fabs(d)));
    }
    report->snrDb = SnrDb(report->signalEnergy, report->noiseEnergy);
    for (uint8_t cls : gr.classes) ++report->classUse[cls];
  }
  return true;
}
