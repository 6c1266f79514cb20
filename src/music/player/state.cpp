// Operations on the state block as a whole: start and stop, the host's small operations
// and the modulation waveforms. StartSong and StopSong run on the main thread; StartSong
// publishes the state to the streaming thread by storing `playing` last, with release
// ordering.
#include "music/player/player_state.h"

void StartSong(uint32_t startOrder) {
  PlayerState* s = Player;
  // The main thread is the only writer of `playing`; the streaming thread only reads it.
  if (s->playing.load(std::memory_order_relaxed) != 0) return;
  s->jumpOrder = static_cast<int32_t>(startOrder);
  s->orderPosition = startOrder;
  s->row = 0;
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    s->channels[c] = ChannelRecord{};
    s->channels[c].panning = s->header.channelPanning[c];
  }
  s->globalVolume = 64;
  s->breakRow = 0;
  s->markerValue = 0;
  s->speed = s->header.initialSpeed;
  s->tick = static_cast<uint8_t>(s->speed - 1);  // the first tick is a row end with a jump pending
  s->tempo = s->header.initialTempo;
  s->playing.store(1, std::memory_order_release);  // the last write
}

void StopSong() {
  PlayerState* s = Player;
  if (s->playing.load(std::memory_order_relaxed) != 0) s->playing.store(0, std::memory_order_relaxed);
}

// Values above 64 are taken as 64: a larger factor would push mixVolume past 128 and the
// mixer's gain products past 32 bits.
void SetMasterVolume(uint8_t value) { Player->masterVolume = value > 64 ? 64 : value; }

uint8_t GetMarkerValue() { return Player->markerValue; }

uint16_t GetSongPosition() {
  return static_cast<uint16_t>(((Player->orderPosition & 0xFFu) << 8) | (Player->row & 0xFFu));
}

namespace {

// Quarter of the sine wave: entry k = round(64 * sin(2 * pi * k / 256)), k = 0..63.
constexpr int8_t SineQuarter[64] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64};

}  // namespace

void BuildWaveforms() {
  int8_t(*w)[256] = Player->waveforms;
  for (int k = 0; k < 64; ++k) w[0][k] = SineQuarter[k];
  w[0][64] = 64;
  for (int k = 1; k < 64; ++k) w[0][128 - k] = w[0][k];
  for (int k = 0; k < 128; ++k) w[0][128 + k] = static_cast<int8_t>(-w[0][k]);
  // Ramp, square and ramp down from an 8-bit counter c = (256 - k) mod 256 read as signed.
  for (int k = 0; k < 256; ++k) {
    const int32_t c = static_cast<int8_t>(static_cast<uint8_t>(256 - k));
    w[1][k] = static_cast<int8_t>(-(c >> 1));
    w[2][k] = static_cast<int8_t>(static_cast<uint8_t>((c & 0x80) - 64));
    w[3][k] = static_cast<int8_t>(c >> 1);
  }
}
