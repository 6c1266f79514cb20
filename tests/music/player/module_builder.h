// Builds small module images for tests: a header, instruments with their samples and
// envelopes, and patterns written as tables of cells. Header-only, so any test folder can
// include "music/player/module_builder.h" (commands, importer, sound output).
//
//   ModuleBuilder b;                 // 1 channel, speed 6, tempo 125, linear periods
//   b.channels = 2;
//   int s = b.AddSample(Sample8({0, 10, 20, 30}));
//   b.AddInstrument(Instrument::Single(s));
//   b.AddPattern({{Cell::Note(0, 49, 1)}, {}, {Cell::Fx(1, EffectPatternBreak, 0)}});  // rows of cells
//   b.orders = {0};
//   std::vector<uint8_t> image = b.Build();
//   TestPlayer player(image);        // loads it; then StartSong(0), PlayerTick() ...
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "music/player/player.h"

struct SampleSpec {
  std::vector<int32_t> points;  // values of the played points, 0..loopEnd-1 at least
  bool sixteenBit = false;
  uint8_t loopFlags = 0;  // 0, SampleLooped, or SampleLooped | SamplePingPong
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // 0: the number of points (unlooped length)
  uint8_t defaultVolume = 64;
  uint8_t defaultPanning = 128;
  int16_t pitchOffset = 0;
  // The point read after loopEnd; by default the one that continues the waveform (the loop
  // start for a forward loop, else the last point).
  bool hasTail = false;
  int32_t tail = 0;
};

inline SampleSpec Sample8(std::vector<int32_t> points) {
  SampleSpec s;
  s.points = std::move(points);
  return s;
}
inline SampleSpec Sample16(std::vector<int32_t> points) {
  SampleSpec s = Sample8(std::move(points));
  s.sixteenBit = true;
  return s;
}

struct EnvelopeSpec {
  // (segmentTicks, pointValue) from point 0; lastPoint is points.size() - 1.
  std::vector<std::pair<uint16_t, uint16_t>> points;
  uint8_t sustainPoint = NoEnvelopePoint;
  uint8_t loopStartPoint = 0;
  uint8_t loopEndPoint = NoEnvelopePoint;
};

// An envelope of one point: constant at `value`, as an instrument without that envelope.
inline EnvelopeSpec FlatEnvelope(uint16_t value) {
  EnvelopeSpec e;
  e.points.push_back({1, value});
  return e;
}

struct InstrumentSpec {
  std::vector<int> samples;  // indices returned by AddSample, in sample-header order
  uint8_t keyMap[NoteCount] = {};  // sample header per note; all 0 by default
  uint16_t fadeout = 0;
  uint8_t autoVibratoType = 0, autoVibratoSweep = 0, autoVibratoDepth = 0, autoVibratoRate = 0;
  EnvelopeSpec volumeEnvelope = FlatEnvelope(64);   // none: a single point of 64
  EnvelopeSpec panningEnvelope = FlatEnvelope(32);  // none: a single point of 32

  static InstrumentSpec Single(int sample) {
    InstrumentSpec i;
    i.samples = {sample};
    return i;
  }
};
using Instrument = InstrumentSpec;

// One cell. Note and instrument are written together when either is non-zero; the volume
// byte when non-zero; the effect when effect >= 0.
struct Cell {
  uint8_t channel = 0;
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  int16_t effect = -1;
  uint8_t parameter = 0;

  static Cell Note(uint8_t channel, uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, int16_t effect = -1,
                   uint8_t parameter = 0) {
    return Cell{channel, note, instrument, volume, effect, parameter};
  }
  static Cell Fx(uint8_t channel, int16_t effect, uint8_t parameter) {
    return Cell{channel, 0, 0, 0, effect, parameter};
  }
  static Cell Volume(uint8_t channel, uint8_t volume) { return Cell{channel, 0, 0, volume, -1, 0}; }
};
using Row = std::vector<Cell>;  // cells in increasing channel order
using Pattern = std::vector<Row>;

// Encodes one row as packed cells and the terminating zero.
inline void PackRow(const Row& row, std::vector<uint8_t>& out) {
  for (const Cell& c : row) {
    const bool note = c.note != 0 || c.instrument != 0;
    const bool volume = c.volume != 0;
    const bool effect = c.effect >= 0;
    out.push_back(static_cast<uint8_t>(c.channel | (note ? CellHasNote : 0) | (volume ? CellHasVolume : 0) |
                                       (effect ? CellHasEffect : 0)));
    if (note) {
      out.push_back(c.note);
      out.push_back(c.instrument);
    }
    if (volume) out.push_back(c.volume);
    if (effect) {
      out.push_back(static_cast<uint8_t>(c.effect));
      out.push_back(c.parameter);
    }
  }
  out.push_back(0);
}

class ModuleBuilder {
 public:
  uint32_t channels = 1;
  uint32_t restartPosition = 0;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint16_t flags = LinearPeriods;
  int32_t minPeriod = -18432;
  int32_t maxPeriod = 24576;
  uint8_t channelPanning[MaxChannels];
  std::vector<uint8_t> orders;  // empty: one order per pattern, in order
  bool deltaCoded = false;      // store the sample data as differences

  ModuleBuilder() { std::memset(channelPanning, 128, sizeof channelPanning); }

  int AddSample(SampleSpec s) {
    samples_.push_back(std::move(s));
    return static_cast<int>(samples_.size()) - 1;
  }
  int AddInstrument(InstrumentSpec i) {
    instruments_.push_back(std::move(i));
    return static_cast<int>(instruments_.size());  // 1-based instrument number
  }
  int AddPattern(Pattern p) {
    patterns_.push_back(std::move(p));
    return static_cast<int>(patterns_.size()) - 1;
  }
  // A pattern of `rows` empty rows with the given cells placed: {row, cell}.
  int AddPattern(uint32_t rows, const std::vector<std::pair<uint32_t, Cell>>& cells) {
    Pattern p(rows);
    for (const auto& [row, cell] : cells) p.at(row).push_back(cell);
    for (Row& r : p) std::stable_sort(r.begin(), r.end(), [](const Cell& a, const Cell& b) { return a.channel < b.channel; });
    return AddPattern(std::move(p));
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> img(ModuleHeaderBytes, 0);
    PutU32(img, HeaderMagic, ModuleMagic);
    std::vector<uint8_t> order = orders;
    if (order.empty())
      for (size_t p = 0; p < patterns_.size(); ++p) order.push_back(static_cast<uint8_t>(p));
    PutU32(img, HeaderSongLength, static_cast<uint32_t>(order.size()));
    PutU32(img, HeaderRestartPosition, restartPosition);
    PutU32(img, HeaderChannelCount, channels);
    PutU32(img, HeaderPatternCount, static_cast<uint32_t>(patterns_.size()));
    PutU32(img, HeaderInstrumentCount, static_cast<uint32_t>(instruments_.size()));
    img[HeaderInitialSpeed] = speed;
    img[HeaderInitialTempo] = tempo;
    PutU16(img, HeaderModuleFlags, static_cast<uint16_t>(flags | (deltaCoded ? DeltaCodedSamples : 0)));
    PutU32(img, HeaderMinPeriod, static_cast<uint32_t>(minPeriod));
    PutU32(img, HeaderMaxPeriod, static_cast<uint32_t>(maxPeriod));
    std::memcpy(&img[HeaderChannelPanning], channelPanning, sizeof channelPanning);
    for (size_t o = 0; o < order.size(); ++o) img[HeaderOrders + o] = order[o];

    for (size_t k = 0; k < instruments_.size(); ++k) {
      PutU32(img, HeaderInstrumentOffsets + 4 * k, static_cast<uint32_t>(img.size()));
      AppendInstrument(img, instruments_[k]);
    }
    for (size_t p = 0; p < patterns_.size(); ++p) {
      PutU32(img, HeaderPatternOffsets + 4 * p, static_cast<uint32_t>(img.size()));
      const size_t at = img.size();
      img.resize(at + PatternRows);
      PutU32(img, at + PatternRowCount, static_cast<uint32_t>(patterns_[p].size()));
      for (const Row& row : patterns_[p]) PackRow(row, img);
    }
    // Sample data: 8-bit blocks first, then 16-bit ones, as a delta coder needs them.
    PutU32(img, HeaderSampleDataOffset, static_cast<uint32_t>(img.size()));
    uint32_t bytes = 0, words = 0;
    for (int wide = 0; wide < 2; ++wide) {
      for (size_t i = 0; i < samples_.size(); ++i) {
        if (samples_[i].sixteenBit != (wide == 1)) continue;
        PutU32(img, HeaderSampleOffsets + 4 * i, static_cast<uint32_t>(img.size()));
        for (int32_t v : StoredPoints(samples_[i])) {
          if (wide) {
            img.push_back(static_cast<uint8_t>(v));
            img.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            ++words;
          } else {
            img.push_back(static_cast<uint8_t>(v));
            ++bytes;
          }
        }
      }
    }
    PutU32(img, HeaderDeltaBytes, deltaCoded ? bytes : 0);
    PutU32(img, HeaderDeltaWords, deltaCoded ? words : 0);
    if (deltaCoded) DeltaEncode(img, ReadU32(&img[HeaderSampleDataOffset]), bytes, words);
    return img;
  }

  // The points as stored: the played ones and the readable one after loopEnd.
  static std::vector<int32_t> StoredPoints(const SampleSpec& s) {
    const uint32_t end = LoopEndOf(s);
    std::vector<int32_t> points = s.points;
    points.resize(std::max<size_t>(points.size(), end), 0);
    if (points.size() == end) {
      int32_t tail = s.hasTail ? s.tail : (end > 0 ? points[end - 1] : 0);
      if (!s.hasTail && (s.loopFlags & SampleLooped) && !(s.loopFlags & SamplePingPong)) tail = points[s.loopStart];
      points.push_back(tail);
    }
    return points;
  }
  static uint32_t LoopEndOf(const SampleSpec& s) {
    return s.loopEnd != 0 ? s.loopEnd : static_cast<uint32_t>(s.points.size());
  }

 private:
  static void PutU16(std::vector<uint8_t>& img, size_t at, uint16_t v) {
    img[at] = static_cast<uint8_t>(v);
    img[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void PutU32(std::vector<uint8_t>& img, size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) img[at + b] = static_cast<uint8_t>(v >> (8 * b));
  }

  static void AppendEnvelope(std::vector<uint8_t>& img, size_t at, const EnvelopeSpec& e) {
    img[at + EnvelopeLastPoint] = static_cast<uint8_t>(e.points.size() - 1);
    img[at + EnvelopeSustainPoint] = e.sustainPoint;
    img[at + EnvelopeLoopStartPoint] = e.loopStartPoint;
    img[at + EnvelopeLoopEndPoint] = e.loopEndPoint;
    for (size_t i = 0; i < e.points.size() && i < EnvelopePointCount; ++i) {
      const size_t point = at + EnvelopePoints + EnvelopePointBytes * i;
      PutU16(img, point + PointSegmentTicks, e.points[i].first);
      PutU16(img, point + PointValue, e.points[i].second);
    }
  }

  void AppendInstrument(std::vector<uint8_t>& img, const InstrumentSpec& in) const {
    const size_t at = img.size();
    img.resize(at + InstrumentFixedBytes + SampleHeaderBytes * in.samples.size(), 0);
    PutU32(img, at + InstrumentSampleCount, static_cast<uint32_t>(in.samples.size()));
    std::memcpy(&img[at + InstrumentKeyMap], in.keyMap, sizeof in.keyMap);
    PutU16(img, at + InstrumentFadeout, in.fadeout);
    img[at + InstrumentAutoVibratoType] = in.autoVibratoType;
    img[at + InstrumentAutoVibratoSweep] = in.autoVibratoSweep;
    img[at + InstrumentAutoVibratoDepth] = in.autoVibratoDepth;
    img[at + InstrumentAutoVibratoRate] = in.autoVibratoRate;
    AppendEnvelope(img, at + InstrumentVolumeEnvelope, in.volumeEnvelope);
    AppendEnvelope(img, at + InstrumentPanningEnvelope, in.panningEnvelope);
    for (size_t i = 0; i < in.samples.size(); ++i) {
      const SampleSpec& s = samples_.at(static_cast<size_t>(in.samples[i]));
      const size_t h = at + InstrumentFixedBytes + SampleHeaderBytes * i;
      PutU32(img, h + SampleLoopStart, s.loopStart);
      PutU32(img, h + SampleLoopEnd, LoopEndOf(s));
      img[h + SampleFlagsByte] = static_cast<uint8_t>(s.loopFlags | (s.sixteenBit ? Sample16Bit : 0));
      img[h + SampleDefaultVolume] = s.defaultVolume;
      img[h + SampleDefaultPanning] = s.defaultPanning;
      PutU16(img, h + SamplePitchOffset, static_cast<uint16_t>(s.pitchOffset));
      PutU16(img, h + SampleIndex, static_cast<uint16_t>(in.samples[i]));
    }
  }

  static void DeltaEncode(std::vector<uint8_t>& img, size_t at, uint32_t bytes, uint32_t words) {
    uint8_t prev8 = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t v = img[at + i];
      img[at + i] = static_cast<uint8_t>(v - prev8);
      prev8 = v;
    }
    uint16_t prev16 = 0;
    for (uint32_t i = 0; i < words; ++i) {
      const size_t w = at + bytes + 2 * i;
      const uint16_t v = static_cast<uint16_t>(img[w] | (img[w + 1] << 8));
      const uint16_t d = static_cast<uint16_t>(v - prev16);
      img[w] = static_cast<uint8_t>(d);
      img[w + 1] = static_cast<uint8_t>(d >> 8);
      prev16 = v;
    }
  }

  std::vector<SampleSpec> samples_;
  std::vector<InstrumentSpec> instruments_;
  std::vector<Pattern> patterns_;
};

// A loaded module with its own state, made the player's state. The image is kept with the
// padding a file's image gets, so tests see what the tools see.
class TestPlayer {
 public:
  explicit TestPlayer(std::vector<uint8_t> image) : image_(std::move(image)), state_(new PlayerState()) {
    image_.resize(image_.size() + ModuleImagePadding, 0);
    loaded_ = LoadModule(state_.get(), image_.data());
  }
  PlayerState& state() { return *state_; }
  ChannelRecord& channel(int c) { return state_->channels[c]; }
  uint8_t* image() { return image_.data(); }
  bool loaded() const { return loaded_; }
  void Use() { Player = state_.get(); }  // when a test keeps several players

 private:
  std::vector<uint8_t> image_;
  std::unique_ptr<PlayerState> state_;
  bool loaded_;
};

// A small module that touches most of the format: samples of both widths and loop kinds,
// a volume envelope with sustain and loop, fadeout, auto-vibrato, a key map, a sample
// offset, a break, a jump and delta coding. Tests and fuzz seeds start from it.
inline std::vector<uint8_t> VariedModule() {
  ModuleBuilder b;
  b.channels = 3;
  b.speed = 2;
  SampleSpec looped = Sample8({0, 50, 100, 50, 0, -50, -100, -50});
  looped.loopFlags = SampleLooped;
  looped.loopStart = 2;
  looped.loopEnd = 8;
  SampleSpec pingPong = Sample16({0, 5000, 10000, 5000, 0, -5000});
  pingPong.loopFlags = SampleLooped | SamplePingPong;
  pingPong.loopStart = 1;
  pingPong.loopEnd = 5;
  b.AddSample(looped);
  b.AddSample(pingPong);
  b.AddSample(Sample8({10, 20, 30}));
  InstrumentSpec first = Instrument::Single(0);
  first.volumeEnvelope = EnvelopeSpec{{{4, 64}, {2, 0}, {0, 32}}};
  first.volumeEnvelope.sustainPoint = 1;
  first.volumeEnvelope.loopEndPoint = 2;
  first.fadeout = 0x400;
  first.autoVibratoDepth = 4;
  first.autoVibratoRate = 20;
  first.autoVibratoSweep = 10;
  InstrumentSpec second;
  second.samples = {1, 2};
  for (int n = 48; n < 96; ++n) second.keyMap[n] = 1;
  b.AddInstrument(first);
  b.AddInstrument(second);
  b.AddPattern(4, {{0, Cell::Note(0, 49, 1)},
                   {0, Cell::Note(1, 60, 2, 0x30, EffectSampleOffset, 1)},
                   {1, Cell::Fx(2, EffectPatternBreak, 1)},
                   {2, Cell::Note(0, 97, 0)},
                   {3, Cell::Note(1, 30, 2)}});
  b.AddPattern(2, {{1, Cell::Note(2, 49, 1, 0, EffectPositionJump, 0)}});
  b.orders = {0, 1, 0};
  b.deltaCoded = true;
  return b.Build();
}
