// Layout: header, then every instrument record (256 bytes and its sample headers), then
// every pattern back to back, then the sample blocks in sample-index order. Sample
// indices are handed out instrument by instrument. 16-bit blocks start on an even offset
// so that a reader may take their points as aligned 16-bit words.
#include "music/import/image_writer.h"

namespace xmimport {
namespace {

void Put8(std::vector<uint8_t>* out, size_t at, uint32_t v) { (*out)[at] = static_cast<uint8_t>(v); }
void Put16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutEnvelope(std::vector<uint8_t>* out, size_t at, const ImageEnvelope& e) {
  Put8(out, at + 0, e.lastPoint);
  Put8(out, at + 1, e.sustainPoint);
  Put8(out, at + 2, e.loopStartPoint);
  Put8(out, at + 3, e.loopEndPoint);
  for (int i = 0; i < 12; ++i) {
    Put16(out, at + 4 + 4 * i, e.segmentTicks[i]);
    Put16(out, at + 6 + 4 * i, e.pointValue[i] & 0xFF);  // the high byte is always 0
  }
}

}  // namespace

void AppendCell(std::vector<uint8_t>* row, uint32_t channel, uint8_t note, uint8_t instrument,
                uint8_t volume, bool hasEffect, uint8_t effect, uint8_t parameter) {
  uint8_t flag = static_cast<uint8_t>(channel & 31);
  if (note != 0 || instrument != 0) flag |= kCellNote;
  if (volume != 0) flag |= kCellVolume;
  if (hasEffect) flag |= kCellEffect;
  if ((flag & (kCellNote | kCellVolume | kCellEffect)) == 0) return;
  row->push_back(flag);
  if (flag & kCellNote) {
    row->push_back(note);
    row->push_back(instrument);
  }
  if (flag & kCellVolume) row->push_back(volume);
  if (flag & kCellEffect) {
    row->push_back(effect);
    row->push_back(parameter);
  }
}

std::vector<uint8_t> WriteModuleImage(const ImageSong& song) {
  std::vector<uint8_t> out(kImageHeaderSize, 0);
  out[0] = 'M';
  out[1] = 'X';
  out[2] = 'M';
  out[3] = 0;
  Put32(&out, 4, song.songLength);
  Put32(&out, 8, song.restartPosition);
  Put32(&out, 12, song.channelCount);
  Put32(&out, 16, static_cast<uint32_t>(song.patterns.size()));
  Put32(&out, 20, static_cast<uint32_t>(song.instruments.size()));
  Put8(&out, 24, song.initialSpeed);
  Put8(&out, 25, song.initialTempo);
  Put16(&out, 26, song.moduleFlags & ~kDeltaCodedSamples);
  Put32(&out, 40, static_cast<uint32_t>(song.minPeriod));
  Put32(&out, 44, static_cast<uint32_t>(song.maxPeriod));
  for (int c = 0; c < 32; ++c) Put8(&out, 48 + c, song.channelPanning[c]);
  for (int o = 0; o < 256; ++o) Put8(&out, 80 + o, song.orders[o]);

  // Instruments, with their sample headers; the sample index is filled in below.
  std::vector<const ImageSample*> samples;
  for (size_t k = 0; k < song.instruments.size(); ++k) {
    const ImageInstrument& ins = song.instruments[k];
    const size_t at = out.size();
    out.resize(at + kInstrumentFixedSize + kSampleHeaderBytes * ins.samples.size(), 0);
    Put32(&out, 336 + 4 * k, static_cast<uint32_t>(at));
    Put32(&out, at, static_cast<uint32_t>(ins.samples.size()));
    for (int n = 0; n < 96; ++n) Put8(&out, at + 4 + n, ins.keyMap[n]);
    Put16(&out, at + 100, ins.fadeout);
    Put8(&out, at + 102, ins.autoVibratoType);
    Put8(&out, at + 103, ins.autoVibratoSweep);
    Put8(&out, at + 104, ins.autoVibratoDepth);
    Put8(&out, at + 105, ins.autoVibratoRate);
    PutEnvelope(&out, at + 106, ins.volumeEnvelope);
    PutEnvelope(&out, at + 158, ins.panningEnvelope);
    for (size_t s = 0; s < ins.samples.size(); ++s) {
      const ImageSample& smp = ins.samples[s];
      const size_t h = at + kInstrumentFixedSize + kSampleHeaderBytes * s;
      Put32(&out, h + 0, smp.loopStart);
      Put32(&out, h + 4, smp.loopEnd);
      Put8(&out, h + 8, smp.sampleFlags);
      Put8(&out, h + 9, smp.defaultVolume);
      Put8(&out, h + 10, smp.defaultPanning);
      Put16(&out, h + 11, static_cast<uint16_t>(smp.pitchOffset));
      Put16(&out, h + 13, static_cast<uint32_t>(samples.size()));
      samples.push_back(&smp);
    }
  }

  for (size_t p = 0; p < song.patterns.size(); ++p) {
    if (song.patterns[p].empty()) continue;
    Put32(&out, 848 + 4 * p, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), song.patterns[p].begin(), song.patterns[p].end());
  }

  Put32(&out, 28, static_cast<uint32_t>(out.size()));  // sampleDataOffset: start of the region
  for (size_t i = 0; i < samples.size(); ++i) {
    const ImageSample& smp = *samples[i];
    const bool wide = (smp.sampleFlags & kSample16Bit) != 0;
    if (wide && (out.size() & 1) != 0) out.push_back(0);
    const size_t at = out.size();
    Put32(&out, 1872 + 4 * i, static_cast<uint32_t>(at));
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
