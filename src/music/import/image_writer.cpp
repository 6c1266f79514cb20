// Layout: header, then every instrument record (256 bytes and its sample headers), then
// every pattern back to back, then the sample blocks in sample-index order. Sample
// indices are handed out instrument by instrument. 16-bit blocks start on an even offset
// so that a reader may take their points as aligned 16-bit words.
#include "music/import/image_writer.h"

namespace xmimport {
namespace {

// The three Put helpers overwrite bytes that already exist and never grow the vector, so a caller
// has to resize it first. Bits above the field's width are dropped without notice.
void Put8(std::vector<uint8_t>* out, size_t at, uint32_t v) { (*out)[at] = static_cast<uint8_t>(v); }
void Put16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutEnvelope(std::vector<uint8_t>* out, size_t at, const ImageEnvelope& e) {
  Put8(out, at + EnvelopeLastPoint, e.lastPoint);
  Put8(out, at + EnvelopeSustainPoint, e.sustainPoint);
  Put8(out, at + EnvelopeLoopStartPoint, e.loopStartPoint);
  Put8(out, at + EnvelopeLoopEndPoint, e.loopEndPoint);
  for (uint32_t i = 0; i < EnvelopePointCount; ++i) {
    const size_t point = at + EnvelopePoints + EnvelopePointBytes * i;
    Put16(out, point + PointSegmentTicks, e.segmentTicks[i]);
    Put16(out, point + PointValue, e.pointValue[i] & 0xFF);  // the high byte is always 0
  }
}

}  // namespace

// Packs one cell as a flag byte followed by only the fields it announces, in the fixed order note,
// instrument, volume, effect, parameter. The flag byte also carries the channel, so cells left out
// need no placeholder.
void AppendCell(std::vector<uint8_t>* row, uint32_t channel, uint8_t note, uint8_t instrument,
                uint8_t volume, bool hasEffect, uint8_t effect, uint8_t parameter) {
  uint8_t flag = static_cast<uint8_t>(channel & CellChannelMask);
  // Note and instrument share one flag and are written as a pair: an instrument without a note
  // still stores a note byte of 0.
  if (note != 0 || instrument != 0) flag |= CellHasNote;
  if (volume != 0) flag |= CellHasVolume;
  // The caller decides this one, as effect and parameter are not tested here; a pair of zeros is
  // written too if hasEffect is set.
  if (hasEffect) flag |= CellHasEffect;
  if ((flag & (CellHasNote | CellHasVolume | CellHasEffect)) == 0) return;
  row->push_back(flag);
  if (flag & CellHasNote) {
    row->push_back(note);
    row->push_back(instrument);
  }
  if (flag & CellHasVolume) row->push_back(volume);
  if (flag & CellHasEffect) {
    row->push_back(effect);
    row->push_back(parameter);
  }
}

// Builds the image front to back in one growing vector. The header comes first, zeroed, and its
// offset tables are filled in as each block's position becomes known; all offsets count from the
// start of the image. The counts of instruments, patterns and samples must fit those tables, which
// the caller has to ensure.
std::vector<uint8_t> WriteModuleImage(const ImageSong& song) {
  std::vector<uint8_t> out(ModuleHeaderBytes, 0);
  Put32(&out, HeaderMagic, ModuleMagic);
  Put32(&out, HeaderSongLength, song.songLength);
  Put32(&out, HeaderRestartPosition, song.restartPosition);
  Put32(&out, HeaderChannelCount, song.channelCount);
  Put32(&out, HeaderPatternCount, static_cast<uint32_t>(song.patterns.size()));
  Put32(&out, HeaderInstrumentCount, static_cast<uint32_t>(song.instruments.size()));
  Put8(&out, HeaderInitialSpeed, song.initialSpeed);
  Put8(&out, HeaderInitialTempo, song.initialTempo);
  // Sample points are written below as plain values, not differences, so the flag is cleared
  // whatever the song carries.
  Put16(&out, HeaderModuleFlags, song.moduleFlags & ~DeltaCodedSamples);
  Put32(&out, HeaderMinPeriod, static_cast<uint32_t>(song.minPeriod));
  Put32(&out, HeaderMaxPeriod, static_cast<uint32_t>(song.maxPeriod));
  for (uint32_t c = 0; c < MaxChannels; ++c) Put8(&out, HeaderChannelPanning + c, song.channelPanning[c]);
  for (uint32_t o = 0; o < MaxOrders; ++o) Put8(&out, HeaderOrders + o, song.orders[o]);

  // Instruments, with their sample headers; the sample index is filled in below.
  std::vector<const ImageSample*> samples;
  for (size_t k = 0; k < song.instruments.size(); ++k) {
    const ImageInstrument& ins = song.instruments[k];
    const size_t at = out.size();
    // The zero fill gives any byte not set below a defined value.
    out.resize(at + InstrumentFixedBytes + SampleHeaderBytes * ins.samples.size(), 0);
    Put32(&out, HeaderInstrumentOffsets + 4 * k, static_cast<uint32_t>(at));
    Put32(&out, at + InstrumentSampleCount, static_cast<uint32_t>(ins.samples.size()));
    for (uint32_t n = 0; n < NoteCount; ++n) Put8(&out, at + InstrumentKeyMap + n, ins.keyMap[n]);
    Put16(&out, at + InstrumentFadeout, ins.fadeout);
    Put8(&out, at + InstrumentAutoVibratoType, ins.autoVibratoType);
    Put8(&out, at + InstrumentAutoVibratoSweep, ins.autoVibratoSweep);
    Put8(&out, at + InstrumentAutoVibratoDepth, ins.autoVibratoDepth);
    Put8(&out, at + InstrumentAutoVibratoRate, ins.autoVibratoRate);
    PutEnvelope(&out, at + InstrumentVolumeEnvelope, ins.volumeEnvelope);
    PutEnvelope(&out, at + InstrumentPanningEnvelope, ins.panningEnvelope);
    for (size_t s = 0; s < ins.samples.size(); ++s) {
      const ImageSample& smp = ins.samples[s];
      const size_t h = at + InstrumentFixedBytes + SampleHeaderBytes * s;
      Put32(&out, h + SampleLoopStart, smp.loopStart);
      Put32(&out, h + SampleLoopEnd, smp.loopEnd);
      Put8(&out, h + SampleFlagsByte, smp.sampleFlags);
      Put8(&out, h + SampleDefaultVolume, smp.defaultVolume);
      Put8(&out, h + SampleDefaultPanning, smp.defaultPanning);
      Put16(&out, h + SamplePitchOffset, static_cast<uint16_t>(smp.pitchOffset));
      // The count before the push is this sample's index: after an instrument with 2 samples, the
      // next one's start at 2. The same number selects its entry in the header's sample offsets.
      Put16(&out, h + SampleIndex, static_cast<uint32_t>(samples.size()));
      samples.push_back(&smp);
    }
  }

  for (size_t p = 0; p < song.patterns.size(); ++p) {
    // An empty pattern takes no space and keeps offset 0, which no stored pattern can have because
    // the header lies there.
    if (song.patterns[p].empty()) continue;
    Put32(&out, HeaderPatternOffsets + 4 * p, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), song.patterns[p].begin(), song.patterns[p].end());
  }

  Put32(&out, HeaderSampleDataOffset, static_cast<uint32_t>(out.size()));  // start of the region
  for (size_t i = 0; i < samples.size(); ++i) {
    const ImageSample& smp = *samples[i];
    const bool wide = (smp.sampleFlags & Sample16Bit) != 0;
    // The pad byte comes before the offset is taken: at size 1001 the block starts at 1002.
    if (wide && (out.size() & 1) != 0) out.push_back(0);
    const size_t at = out.size();
    Put32(&out, HeaderSampleOffsets + 4 * i, static_cast<uint32_t>(at));
    // The block's size counts points, not bytes, so 100 points take 200 bytes when wide.
    out.resize(at + smp.block.size() * (wide ? 2 : 1));
    for (size_t n = 0; n < smp.block.size(); ++n) {
      if (wide) {
        Put16(&out, at + 2 * n, static_cast<uint16_t>(smp.block[n]));
      } else {
        Put8(&out, at + n, static_cast<uint8_t>(smp.block[n]));
      }
    }
  }
  return out;
}

}  // namespace xmimport
