// Shared by the sound output tests: a small song that sounds from its first frame and keeps
// changing, and the bytes the ring should receive for it, rendered offline.
#pragma once

#include <cstdint>
#include <vector>

#include "music/output/sound_output.h"
#include "music/player/module_builder.h"

// Two channels of a looped, uneven 64-point wave, with notes and a volume change on later
// rows, so no stretch of the output repeats another.
inline std::vector<uint8_t> TestSong() {
  ModuleBuilder b;
  b.channels = 2;
  std::vector<int32_t> wave(64);
  for (int32_t i = 0; i < 64; ++i) wave[i] = (i * 37) % 127 - 63;
  SampleSpec s = Sample8(wave);
  s.loopFlags = SampleLooped;
  s.loopEnd = 64;
  b.AddInstrument(Instrument::Single(b.AddSample(s)));
  b.AddPattern(16, {{0, Cell::Note(0, 49, 1)},
                    {3, Cell::Note(1, 56, 1)},
                    {7, Cell::Note(0, 61, 1)},
                    {11, Cell::Volume(1, 0x30)}});
  return b.Build();
}

// The song's first `frames` frames as the ring holds them: clipped 16-bit stereo. Renders
// with a player of its own, so call it before sound output loads the song.
inline std::vector<uint8_t> RenderedSong(const std::vector<uint8_t>& image, uint32_t frames) {
  TestPlayer player(image);
  StartSong(0);
  std::vector<int32_t> mix(2 * 1000);
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * SoundFrameBytes);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = frames - done < 1000 ? frames - done : 1000;
    RenderFrames(mix.data(), n);
    ClipSamples(mix.data(), bytes.data() + static_cast<size_t>(done) * SoundFrameBytes, 2 * n);
    done += n;
  }
  StopSong();
  Player = nullptr;
  return bytes;
}
