// RenderFrames and MixChunk: tick timing, silence, sample ends, loops, gains and
// interpolation, and the clip to 16 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "music/output/sound_output.h"
#include "music/player/module_builder.h"
#include "support/vector_path.h"

namespace {

// A module with one long pattern of empty rows: the sequencer runs but starts nothing, so
// the tests set the channels up themselves.
std::vector<uint8_t> QuietModule(uint8_t tempo = 125, std::vector<SampleSpec> samples = {}, uint16_t flags = LinearPeriods) {
  ModuleBuilder b;
  b.channels = 4;
  b.tempo = tempo;
  b.flags = flags;
  for (SampleSpec& s : samples) b.AddSample(s);
  b.AddPattern(64, {});
  return b.Build();
}

void Activate(ChannelRecord& ch, const uint8_t* data, const SampleSpec& s, uint16_t step, uint16_t volume = 128,
              uint8_t panning = 0) {
  ch.active = 1;
  ch.sampleData = data;
  ch.loopStart = static_cast<int32_t>(s.loopStart);
  ch.loopEnd = static_cast<int32_t>(ModuleBuilder::LoopEndOf(s));
  ch.sampleFlags = static_cast<uint8_t>(s.loopFlags | (s.sixteenBit ? Sample16Bit : 0));
  ch.pendingPosition = 0;
  ch.frequencyStep = step;
  ch.mixVolume = volume;
  ch.mixPanning = panning;
}

// Output frame index of every tick in one call of n frames.
std::vector<uint32_t> TickFrames(uint32_t n) {
  struct Log {
    std::vector<uint32_t> frames;
    uint32_t n;
  } log{{}, n};
  Player->tickObserver = [](void* context) {
    Log* l = static_cast<Log*>(context);
    l->frames.push_back(l->n - Player->framesToRender);
  };
  Player->tickObserverContext = &log;
  std::vector<int32_t> buffer(2 * static_cast<size_t>(n));
  RenderFrames(buffer.data(), n);
  Player->tickObserver = nullptr;
  return log.frames;
}

TEST(RenderFrames, TicksEvery882FramesAtTempo125) {
  TestPlayer player(QuietModule(125));
  StartSong(0);
  EXPECT_EQ(TickFrames(882 * 3), (std::vector<uint32_t>{0, 882, 1764}));
  EXPECT_EQ(player.state().tickCountdown, 0u);
}

TEST(RenderFrames, CarriesTheTickFractionAtTempo255) {
  TestPlayer player(QuietModule(255));
  StartSong(0);
  EXPECT_EQ(TickFrames(1300), (std::vector<uint32_t>{0, 432, 864, 1297}));
  EXPECT_EQ(player.state().tickCountdown, 110862u - 433u * 256 + 110682u - 3u * 256);
}

// Marked for whole-frame ticks, a song times them as trackers do: 110 250 / tempo frames,
// rounded down (432 at tempo 255, where exact ticks carry 0.35 frame from one to the next).
TEST(RenderFrames, WholeFrameTicksRoundDown) {
  for (uint8_t tempo : {255, 125, 33}) {
    SCOPED_TRACE(tempo);
    std::vector<uint8_t> image = QuietModule(tempo);
    image[HeaderModuleFlags] |= WholeFrameTicks;
    TestPlayer player(image);
    StartSong(0);
    const uint32_t length = 110250u / tempo;
    std::vector<uint32_t> expected;
    for (uint32_t k = 0; k < 5; ++k) expected.push_back(k * length);
    EXPECT_EQ(TickFrames(5 * length), expected);
    EXPECT_EQ(player.state().tickCountdown, 0u);
  }
}

TEST(RenderFrames, ZeroFramesRunNoTickAndWriteNothing) {
  TestPlayer player(QuietModule());
  StartSong(0);
  int32_t sentinel[2] = {7, 7};
  EXPECT_TRUE(TickFrames(0).empty());
  RenderFrames(sentinel, 0);
  EXPECT_EQ(sentinel[0], 7);
  EXPECT_EQ(player.state().tick, 5);
}

TEST(RenderFrames, SilenceWhileNotPlayingChangesNothing) {
  SampleSpec s = Sample8(std::vector<int32_t>(100, 50));
  s.loopFlags = SampleLooped;
  TestPlayer player(QuietModule(125, {s}));
  StartSong(0);
  std::vector<int32_t> buffer(2000, 1);
  RenderFrames(buffer.data(), 10);
  Activate(player.channel(0), player.state().header.sampleOffsets[0], s, 1024);
  StopSong();
  std::vector<uint8_t> before(sizeof(PlayerState));
  std::memcpy(before.data(), static_cast<void*>(&player.state()), sizeof(PlayerState));
  RenderFrames(buffer.data(), 1000);
  for (int32_t v : buffer) EXPECT_EQ(v, 0);
  EXPECT_EQ(std::memcmp(before.data(), static_cast<void*>(&player.state()), sizeof(PlayerState)), 0);
}

// A song that really plays: two looped notes, one 8-bit and one 16-bit ping-pong.
std::vector<uint8_t> PlayingModule() {
  ModuleBuilder b;
  b.channels = 2;
  std::vector<int32_t> wave8, wave16;
  for (int i = 0; i < 300; ++i) {
    wave8.push_back((i * 37) % 200 - 100);
    wave16.push_back((i * 4099) % 60000 - 30000);
  }
  SampleSpec s8 = Sample8(wave8);
  s8.loopFlags = SampleLooped;
  s8.loopStart = 100;
  s8.loopEnd = 300;
  SampleSpec s16 = Sample16(wave16);
  s16.loopFlags = SampleLooped | SamplePingPong;
  s16.loopStart = 50;
  s16.loopEnd = 299;
  b.AddSample(s8);
  b.AddSample(s16);
  b.AddInstrument(Instrument::Single(0));
  b.AddInstrument(Instrument::Single(1));
  b.AddPattern(4, {{0, Cell::Note(0, 49, 1)}, {0, Cell::Note(1, 64, 2)}, {2, Cell::Note(0, 40, 1)}});
  return b.Build();
}

TEST(RenderFrames, SplitRequestsGiveTheSameOutput) {
  TestPlayer whole(PlayingModule());
  StartSong(0);
  std::vector<int32_t> one(2 * 882 * 8);
  RenderFrames(one.data(), 882 * 8);
  TestPlayer split(PlayingModule());
  StartSong(0);
  std::vector<int32_t> parts(2 * 882 * 8);
  for (int i = 0; i < 16; ++i) RenderFrames(parts.data() + 2 * 441 * i, 441);
  EXPECT_EQ(one, parts);
  int nonZero = 0;
  for (int32_t v : one) nonZero += v != 0;
  EXPECT_GT(nonZero, 10000);
}

TEST(MixChunk, UnloopedSampleSoundsForExactlyItsLength) {
  for (const uint32_t chunk : {37u, 50u}) {  // the end inside a chunk, and exactly at its end
    SampleSpec s = Sample8(std::vector<int32_t>(50, 100));
    TestPlayer player(QuietModule(125, {s}));
    ChannelRecord& ch = player.channel(0);
    Activate(ch, player.state().header.sampleOffsets[0], s, 1024);
    std::vector<int32_t> out(2 * 200);
    int32_t* at = out.data();
    for (int i = 0; i < 4; ++i) at = MixChunk(chunk, at);
    for (uint32_t f = 0; f < 4 * chunk; ++f) EXPECT_EQ(out[2 * f], f < 50 ? (100 * 128 * 255 * 256) >> 16 : 0) << f;
    EXPECT_EQ(ch.active, 0);
  }
}

TEST(MixChunk, ForwardLoopKeepsTheFraction) {
  SampleSpec s = Sample8({0, 10, 20, 30, 40, 50, 60, 70});
  s.loopFlags = SampleLooped;
  s.loopStart = 4;
  s.loopEnd = 8;
  TestPlayer player(QuietModule(125, {s}));
  ChannelRecord& ch = player.channel(0);
  Activate(ch, player.state().header.sampleOffsets[0], s, 1280);  // 1.25 points a frame
  std::vector<int32_t> out(2 * 8);
  MixChunk(7, out.data());  // 0 .. 7.5, then 8.75 wraps to 4.75
  EXPECT_EQ(ch.position, 4);
  EXPECT_EQ(ch.positionFraction, 0xC0000000u);
  EXPECT_EQ(ch.active, 1);
}

TEST(MixChunk, PingPongReflectsAboutEachBoundary) {
  std::vector<int32_t> ramp;
  for (int i = 0; i < 8; ++i) ramp.push_back(10 * i);
  SampleSpec s = Sample16(ramp);
  s.loopFlags = SampleLooped | SamplePingPong;
  s.loopStart = 2;
  s.loopEnd = 6;
  TestPlayer player(QuietModule(125, {s}));
  ChannelRecord& ch = player.channel(0);
  Activate(ch, player.state().header.sampleOffsets[0], s, 1280, 128, 255);
  std::vector<int32_t> out(2 * 16);
  MixChunk(5, out.data());  // 0, 1.25 .. 5; 6.25 overshoots by 0.25 and comes back as 5.75
  EXPECT_EQ(ch.position, 5);
  EXPECT_EQ(ch.positionFraction, 0xC0000000u);
  EXPECT_TRUE(ch.sampleFlags & SampleBackwards);
  EXPECT_EQ(ch.loopEnd, 2);
  EXPECT_EQ(ch.loopStart, 6);
  MixChunk(4, out.data());  // 5.75, 4.5, 3.25, 2; then 0.75 comes back as 3.25, forward
  EXPECT_EQ(out[1], (57 * 128 * 255) >> 16);  // 50 + 10 x 0.75
  EXPECT_EQ(ch.position, 3);
  EXPECT_EQ(ch.positionFraction, 0x40000000u);
  EXPECT_FALSE(ch.sampleFlags & SampleBackwards);
  EXPECT_EQ(ch.loopEnd, 6);
}

TEST(MixChunk, PendingPositionAndAStillStep) {
  std::vector<int32_t> points(1100);
  for (int i = 0; i < 1100; ++i) points[i] = i % 100;
  SampleSpec s = Sample8(points);
  TestPlayer player(QuietModule(125, {s}));
  ChannelRecord& ch = player.channel(0);
  Activate(ch, player.state().header.sampleOffsets[0], s, 0);
  ch.pendingPosition = 256 * 2;
  ch.positionFraction = 0x12340000u;  // dropped by the restart
  std::vector<int32_t> out(2 * 10);
  MixChunk(10, out.data());
  EXPECT_EQ(ch.position, 512);
  EXPECT_EQ(ch.positionFraction, 0u);
  EXPECT_EQ(ch.pendingPosition, -1);
  ch.positionFraction = 0x80000000u;  // halfway between 512 (12) and 513 (13)
  MixChunk(10, out.data());
  for (int f = 0; f < 10; ++f) EXPECT_EQ(out[2 * f], (12 * 128 * 255 * 256) >> 16);
  EXPECT_EQ(ch.position, 512);
}

TEST(MixChunk, StillStepPastTheEndEndsTheSampleWithoutPlayingIt) {
  SampleSpec s = Sample8(std::vector<int32_t>(10, 100));
  TestPlayer player(QuietModule(125, {s}));
  ChannelRecord& ch = player.channel(0);
  Activate(ch, player.state().header.sampleOffsets[0], s, 0);
  ch.pendingPosition = 256;
  std::vector<int32_t> out(2 * 10);
  MixChunk(10, out.data());
  EXPECT_EQ(ch.active, 0);
  for (int32_t v : out) EXPECT_EQ(v, 0);
}

// With FineSteps the step keeps its part below 1/1024 point: positions move on by the whole
// 32.32 step, and a run ends where that step reaches the boundary. A step of whole 1/1024
// points mixes exactly as without the mark.
TEST(MixChunk, FineStepsKeepTheWholeStep) {
  std::vector<int32_t> ramp;
  for (int i = 0; i < 2000; ++i) ramp.push_back(i % 200 - 100);
  const SampleSpec s = Sample8(ramp);
  {
    TestPlayer player(QuietModule(125, {s}, LinearPeriods | FineSteps));
    ChannelRecord& ch = player.channel(0);
    Activate(ch, player.state().header.sampleOffsets[0], s, 1024);
    ch.fineStep = 1;  // 2^-32 point a frame more than one point
    std::vector<int32_t> out(2 * 1000);
    MixChunk(1000, out.data());
    EXPECT_EQ(ch.position, 1000);
    EXPECT_EQ(ch.positionFraction, 1000u);
  }
  {
    // Three points at 2^-32 under 1.5 points a frame: two frames end just short of the
    // end, where 1.5 would reach it and end the sample.
    const SampleSpec three = Sample8({10, 20, 30});
    TestPlayer player(QuietModule(125, {three}, LinearPeriods | FineSteps));
    ChannelRecord& ch = player.channel(0);
    Activate(ch, player.state().header.sampleOffsets[0], three, 1535);
    ch.fineStep = (1u << 22) - 1;
    std::vector<int32_t> out(2 * 2);
    MixChunk(2, out.data());
    EXPECT_EQ(ch.active, 1);
    EXPECT_EQ(ch.position, 2);
    EXPECT_EQ(ch.positionFraction, 0xFFFFFFFEu);
  }
  for (const SampleSpec& spec : {s, Sample16(ramp)}) {
    SampleSpec looped = spec;
    looped.loopFlags = SampleLooped;
    looped.loopStart = 300;
    looped.loopEnd = 1700;
    std::vector<int32_t> outs[2];
    for (int marked = 0; marked < 2; ++marked) {
      TestPlayer player(QuietModule(125, {looped}, static_cast<uint16_t>(LinearPeriods | (marked ? FineSteps : 0))));
      ChannelRecord& ch = player.channel(0);
      Activate(ch, player.state().header.sampleOffsets[0], looped, 1742, 100, 77);
      outs[marked].resize(2 * 5000);
      int32_t* at = outs[marked].data();
      for (int i = 0; i < 5; ++i) at = MixChunk(1000, at);
    }
    EXPECT_EQ(outs[0], outs[1]);
  }
}

TEST(MixChunk, PanningGains) {
  struct Case {
    uint8_t panning;
    int32_t left, right;
  };
  const Case cases[] = {{0, (1000 * 128 * 255) >> 16, 0}, {255, 0, (1000 * 128 * 255) >> 16}, {128, 248, 250}};
  SampleSpec s = Sample16(std::vector<int32_t>(10, 1000));
  TestPlayer player(QuietModule(125, {s}));
  for (const Case& c : cases) {
    ChannelRecord& ch = player.channel(0);
    Activate(ch, player.state().header.sampleOffsets[0], s, 0, 128, c.panning);
    int32_t out[2];
    MixChunk(1, out);
    EXPECT_EQ(out[0], c.left) << int(c.panning);
    EXPECT_EQ(out[1], c.right) << int(c.panning);
  }
}

// The mix of one channel frame by frame, straight from the definition: boundaries handled
// before each frame, 64-bit interpolation product, gains x 256 for 8-bit points.
struct ReferenceChannel {
  const uint8_t* data;
  bool wide;
  uint8_t flags;
  int64_t loopEnd, loopStart, position;  // position in 2^-32 point
  int64_t unit = int64_t{1} << 22;         // of the run counts: 1/1024 point, 2^-32 with FineSteps
  bool active = true;

  int32_t Point(int64_t i) const {
    return wide ? static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)) : static_cast<int8_t>(data[i]);
  }
  bool Outside(bool chunkEnd = false) const {
    const int64_t whole = position >> 32;
    if ((flags & SampleBackwards) == 0) return whole >= loopEnd;
    // Going backwards a run lasts (d + s - 1) / s frames, one more than the boundary allows
    // where the last one lies one unit (1/1024 point, or 2^-32 with FineSteps) short of
    // it: that frame still plays inside a run. The test at a chunk's end looks at the
    // integer part alone.
    if (!chunkEnd && position == loopEnd * 4294967296 - unit) return false;
    return whole < loopEnd;
  }
  void Handle() {
    if (!(flags & (SampleLooped | SamplePingPong))) {
      active = false;
    } else if (flags & SamplePingPong) {
      position = 2 * loopEnd * 4294967296 - position;
      flags ^= SampleBackwards;
      std::swap(loopEnd, loopStart);
    } else {
      position -= (loopEnd - loopStart) * 4294967296;
    }
  }
  // step in 2^-32 point a frame.
  void Mix(int32_t* out, uint32_t frames, int64_t step, int32_t volume, int32_t panning) {
    for (uint32_t f = 0; f < frames && active; ++f) {
      while (active && Outside()) Handle();
      if (!active) break;
      const int64_t t = (position & 0xFFFFFFFF) >> 16;
      const int64_t i = position >> 32;
      const int64_t a = Point(i), b = Point(i + 1);
      const int64_t v = a + (((b - a) * t) >> 16);
      const int64_t scale = wide ? 1 : 256;
      out[2 * f] += static_cast<int32_t>((v * volume * (255 - panning) * scale) >> 16);
      out[2 * f + 1] += static_cast<int32_t>((v * volume * panning * scale) >> 16);
      position += (flags & SampleBackwards) ? -step : step;
    }
    if (active && Outside(true)) Handle();
  }
};

class MixChunkPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { previous_ = SetVectorPath(GetParam()); }
  void TearDown() override { SetVectorPath(previous_); }
  bool previous_ = false;
};
INSTANTIATE_TEST_SUITE_P(VectorAndPlain, MixChunkPaths, ::testing::Bool());

// Every fourth trial on an image marked FineSteps, with a step below 1/1024 point too.
TEST_P(MixChunkPaths, MatchFrameByFrameMix) {
  std::mt19937 random(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const bool wide = trial % 2 == 1;
    const bool fine = trial % 4 >= 2;
    const uint32_t length = 2 + random() % (trial % 5 == 0 ? 3000 : 300);
    std::vector<int32_t> points(length);
    for (int32_t& p : points) p = wide ? static_cast<int32_t>(random() % 65536) - 32768 : static_cast<int32_t>(random() % 256) - 128;
    SampleSpec s = wide ? Sample16(points) : Sample8(points);
    s.loopFlags = std::vector<uint8_t>{0, SampleLooped, SampleLooped | SamplePingPong}[trial % 3];
    if (s.loopFlags) {
      s.loopStart = random() % (length - 1);
      s.loopEnd = s.loopStart + 1 + random() % (length - s.loopStart - 1);
      s.hasTail = true;
      s.tail = points[s.loopEnd];
    }
    TestPlayer player(QuietModule(125, {s}, static_cast<uint16_t>(LinearPeriods | (fine ? FineSteps : 0))));
    ChannelRecord& ch = player.channel(0);
    // Up to a point a frame (the usual case), one to four points and four to 14 (retuned
    // samples), and up to 64: each band has its own vector path.
    const uint32_t band = random() % 5;
    const uint16_t step = static_cast<uint16_t>(band == 4   ? random() % 65536
                                                : band == 3 ? 4096 + random() % 10241
                                                : band == 2 ? 1024 + random() % 3073
                                                            : 2 * (random() % 513));
    const uint16_t volume = static_cast<uint16_t>(random() % 129);
    const uint8_t panning = static_cast<uint8_t>(random() % 256);
    Activate(ch, player.state().header.sampleOffsets[0], s, step, volume, panning);
    ch.fineStep = fine ? static_cast<uint32_t>(random() % (1u << 22)) : 0;
    ch.pendingPosition = static_cast<int32_t>(random() % length);
    ReferenceChannel ref{ch.sampleData, wide, ch.sampleFlags, ch.loopEnd, ch.loopStart,
                         static_cast<int64_t>(ch.pendingPosition) * 4294967296, fine ? 1 : int64_t{1} << 22};
    const int64_t step32 = (static_cast<int64_t>(step) << 22) + ch.fineStep;
    std::vector<int32_t> got(2 * 3000), expected(2 * 3000);
    uint32_t done = 0;
    while (done < 3000) {
      const uint32_t k = std::min<uint32_t>(1 + random() % 700, 3000 - done);
      MixChunk(k, got.data() + 2 * done);
      ref.Mix(expected.data() + 2 * done, k, step32, volume, panning);
      done += k;
      ASSERT_EQ(ch.active != 0, ref.active) << trial;
    }
    ASSERT_EQ(got, expected) << "trial " << trial << " flags " << int(s.loopFlags) << " step " << step << " + "
                             << ch.fineStep << " / 2^32";
  }
}

TEST(ClipSamples, ClampsTo32500) {
  const int32_t in[] = {40000, -40000, 32500, -32500, 12, -1};
  uint8_t out[14];
  std::memset(out, 0xEE, sizeof out);
  ClipSamples(in, out, 6);
  const int16_t expected[] = {32500, -32500, 32500, -32500, 12, -1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)), expected[i]);
  EXPECT_EQ(out[12], 0xEE);
  ClipSamples(in, out + 12, 0);
  EXPECT_EQ(out[12], 0xEE);
}

}  // namespace

namespace {

// The streaming thread renders while the main thread starts and stops the song: the state
// reaches the renderer only through the `playing` flag (run under ThreadSanitizer too).
TEST(RenderFrames, StartAndStopWhileAnotherThreadRenders) {
  TestPlayer player(PlayingModule());
  std::atomic<bool> done{false};
  std::atomic<int> sounding{0};
  std::thread streaming([&] {
    std::vector<int32_t> buffer(2 * 1102);
    while (!done.load()) {
      RenderFrames(buffer.data(), 1102);
      for (int32_t v : buffer)
        if (v != 0) {
          sounding.fetch_add(1);
          break;
        }
    }
  });
  StartSong(0);
  while (sounding.load() < 3) std::this_thread::yield();
  StopSong();
  done.store(true);
  streaming.join();
  EXPECT_EQ(player.state().playing.load(), 0);
  EXPECT_GE(sounding.load(), 3);
}

}  // namespace
