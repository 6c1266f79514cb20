// trelvin-capture run as a user runs it, its files read back through the same libraries
// and held against the offline tools: trelvin-frames for the pictures, mxm-render for the
// song. A few seconds of show each.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {
namespace fs = std::filesystem;

const std::string Bin = TRELVIN_BIN_DIR;
constexpr int64_t DelayFrames = 17464;  // the documented 396 ms at 44 100 Hz, rounded

struct ToolRun {
  int code;
  std::string err;
};

ToolRun Shell(const std::string& command, const std::string& errFile) {
  const int status = std::system((command + " 2>" + errFile).c_str());
  std::ifstream in(errFile);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string((std::istreambuf_iterator<char>(in)), {})};
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

int32_t PassTime(int64_t k, int32_t fps) { return static_cast<int32_t>((2000 * k + fps) / (2 * fps)); }
int64_t SoundFrameAt(int64_t k, int32_t fps) { return (2 * 44100 * k + fps) / (2 * fps); }

// The video frames a capture of from .. to holds: the first pass at or after from, through
// the first pass that reaches to.
std::vector<int64_t> FrameNumbers(int32_t fps, int32_t from, int32_t to) {
  std::vector<int64_t> frames;
  int64_t k = 0;
  while (PassTime(k, fps) < from) ++k;
  for (;; ++k) {
    frames.push_back(k);
    if (PassTime(k, fps) >= to) return frames;
  }
}

// What a file holds, decoded.
struct Decoded {
  int streams = 0;
  std::string videoCodec, audioCodec, container;
  int width = 0, height = 0;
  AVRational rate{0, 1};
  int sampleRate = 0, channels = 0;
  int64_t pictures = 0;
  std::vector<std::vector<uint32_t>> images;  // as 0x..RRGGBB words; the first keepImages
  std::vector<int16_t> sound;                 // interleaved, when the decoder gives 16 bits
};

// Converts a decoded picture to 32-bit words 0x..RRGGBB (BT.601, as the tool encodes).
std::vector<uint32_t> ToWords(const AVFrame* frame) {
  std::vector<uint32_t> words(static_cast<size_t>(frame->width) * frame->height);
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_0RGB32,
                                   SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(words.data())};
  const int stride = frame->width * 4;
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, &stride);
  sws_freeContext(sws);
  return words;
}

// An image taken to yuv420p and back as the tool encodes and the test decodes it.
std::vector<uint32_t> Through420(const std::vector<uint32_t>& words, int width, int height) {
  AVFrame* yuv = av_frame_alloc();
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = width;
  yuv->height = height;
  av_frame_get_buffer(yuv, 0);
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(words.data())};
  const int stride = width * 4;
  sws_scale(sws, planes, &stride, 0, height, yuv->data, yuv->linesize);
  sws_freeContext(sws);
  std::vector<uint32_t> back = ToWords(yuv);
  av_frame_free(&yuv);
  return back;
}

// Mean absolute difference of the red, green and blue bytes.
double MeanError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16}) sum += std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255));
  return sum / (3.0 * static_cast<double>(a.size()));
}

bool Decode(const std::string& path, size_t keepImages, Decoded* out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  out->streams = static_cast<int>(format->nb_streams);
  out->container = format->iformat->name;
  std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
  for (unsigned i = 0; ok && i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) return false;
    decoders[i] = avcodec_alloc_context3(codec);
    ok = avcodec_parameters_to_context(decoders[i], par) >= 0 && avcodec_open2(decoders[i], codec, nullptr) >= 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      out->videoCodec = codec->name;
      out->width = par->width;
      out->height = par->height;
      out->rate = format->streams[i]->avg_frame_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      out->audioCodec = codec->name;
      out->sampleRate = par->sample_rate;
      out->channels = par->ch_layout.nb_channels;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](AVCodecContext* codec) {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (out->images.size() < keepImages) out->images.push_back(ToWords(frame));
        ++out->pictures;
      } else if (frame->format == AV_SAMPLE_FMT_S16) {
        const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
        out->sound.insert(out->sound.end(), s, s + 2 * frame->nb_samples);
      }
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(format, packet) >= 0) {
    AVCodecContext* codec = decoders[packet->stream_index];
    ok = avcodec_send_packet(codec, packet) >= 0;
    av_packet_unref(packet);
    drain(codec);
  }
  for (AVCodecContext* codec : decoders) {
    avcodec_send_packet(codec, nullptr);
    drain(codec);
  }
  for (AVCodecContext* codec : decoders) avcodec_free_context(&codec);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return ok;
}

// trelvin-frames' raw output image at time t as words.
std::vector<uint32_t> FramesImage(const std::string& dir, int32_t t) {
  const std::string bytes = ReadAll(dir + "/frame-" + std::to_string(t) + ".bin");
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), 4 * words.size());
  return words;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "capture";
    fs::create_directories(dir_);
  }
  std::string Capture(const std::string& arguments, const std::string& file) {
    return Bin + "/trelvin-capture --out " + dir_ + "/" + file + " " + arguments;
  }
  // trelvin-frames --raw at the times of the given video frames, into DIR/name.
  void RenderFrames(const std::vector<int64_t>& frames, int32_t fps, const std::string& name) {
    std::string times;
    for (int64_t k : frames) {
      if (!times.empty()) times += ',';
      times += std::to_string(PassTime(k, fps));
    }
    ASSERT_EQ(Shell(Bin + "/trelvin-frames --raw --times " + times + " --out " + dir_ + "/" + name,
                    dir_ + "/frames.err").code, 0);
  }
  std::string dir_;
};

// The lossless file holds exactly the show's pictures and, behind 396 ms of silence, the
// song as mxm-render renders it: from the show's start, and from a later time (where the
// song has to be rendered up to the first frame's sound first).
TEST_F(CaptureTest, LosslessFileHoldsTheShowsPicturesAndSong) {
  struct Case {
    int32_t fps, from, to;
  } cases[] = {{25, 0, 1500}, {30, 30000, 31000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("fps " + std::to_string(c.fps) + ", " + std::to_string(c.from) + " .. " + std::to_string(c.to));
    const std::string args = "--codec ffv1 --fps " + std::to_string(c.fps) + " --from " + std::to_string(c.from) +
                             " --to " + std::to_string(c.to);
    const ToolRun run = Shell(Capture(args, "lossless.mkv"), dir_ + "/capture.err");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("(100%)"), std::string::npos) << "a last progress line: " << run.err;

    const std::vector<int64_t> frames = FrameNumbers(c.fps, c.from, c.to);
    Decoded file;
    ASSERT_TRUE(Decode(dir_ + "/lossless.mkv", frames.size(), &file));
    EXPECT_EQ(file.streams, 2);
    EXPECT_EQ(file.videoCodec, "ffv1");
    EXPECT_EQ(file.audioCodec, "flac");
    EXPECT_EQ(file.container.find("matroska"), 0u);
    ASSERT_EQ(file.pictures, static_cast<int64_t>(frames.size()));

    RenderFrames(frames, c.fps, "frames-" + std::to_string(c.from));
    for (size_t i = 0; i < frames.size(); ++i) {
      const std::vector<uint32_t> expected = FramesImage(dir_ + "/frames-" + std::to_string(c.from),
                                                         PassTime(frames[i], c.fps));
      ASSERT_EQ(expected.size(), file.images[i].size());
      size_t differ = 0;
      for (size_t p = 0; p < expected.size(); ++p)
        differ += ((expected[p] ^ file.images[i][p]) & 0x00FFFFFFu) != 0;
      EXPECT_EQ(differ, 0u) << "pixels that differ at t = " << PassTime(frames[i], c.fps);
    }

    // The track covers the frames' whole duration; track frame n is song frame
    // n + (first frame's sound position) - delay.
    const int64_t first = SoundFrameAt(frames.front(), c.fps);
    const int64_t length = SoundFrameAt(frames.back() + 1, c.fps) - first;
    ASSERT_EQ(static_cast<int64_t>(file.sound.size()), 2 * length);
    const double seconds = static_cast<double>(first + length) / 44100 + 0.1;
    ASSERT_EQ(Shell(Bin + "/mxm-render --builtin --seconds " + std::to_string(seconds) + " --out " + dir_ +
                        "/song.wav", dir_ + "/render.err").code, 0);
    const std::string wav = ReadAll(dir_ + "/song.wav");
    int64_t wrong = 0, sounding = 0;
    for (int64_t n = 0; n < length; ++n) {
      const int64_t song = n + first - DelayFrames;
      for (int ch = 0; ch < 2; ++ch) {
        int16_t expected = 0;
        if (song >= 0) std::memcpy(&expected, wav.data() + 44 + 4 * song + 2 * ch, 2);
        wrong += file.sound[2 * n + ch] != expected;
        sounding += expected != 0;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(sounding, length / 2) << "the span holds the song, not only silence";
    if (c.from == 0) {
      // The show's first 396 ms are silent.
      for (int64_t n = 0; n < DelayFrames && n < length; ++n) ASSERT_EQ(file.sound[2 * n], 0) << n;
    }
  }
}

// The file to watch: H.264 and AAC in MP4, with the frames, rate and size asked for, and a
// first picture close to the show's.
TEST_F(CaptureTest, H264FileHasTheFramesRateAndSizeAsked) {
  struct Case {
    int32_t fps, scale, from, to;
  } cases[] = {{30, 1, 5000, 6000}, {24, 2, 0, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE("fps " + std::to_string(c.fps) + ", scale " + std::to_string(c.scale));
    const std::string args = "--fps " + std::to_string(c.fps) + " --scale " + std::to_string(c.scale) + " --from " +
                             std::to_string(c.from) + " --to " + std::to_string(c.to);
    const ToolRun run = Shell(Capture(args, "show.mp4"), dir_ + "/capture.err");
    ASSERT_EQ(run.code, 0) << run.err;

    const std::vector<int64_t> frames = FrameNumbers(c.fps, c.from, c.to);
    Decoded file;
    ASSERT_TRUE(Decode(dir_ + "/show.mp4", 1, &file));
    EXPECT_EQ(file.container.find("mov,mp4"), 0u) << file.container;
    EXPECT_EQ(file.streams, 2);
    EXPECT_EQ(file.videoCodec, "h264");
    EXPECT_EQ(file.audioCodec, "aac");
    EXPECT_EQ(file.sampleRate, 44100);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.width, 640 * c.scale);
    EXPECT_EQ(file.height, 480 * c.scale);
    EXPECT_EQ(file.rate.num, c.fps * file.rate.den);
    EXPECT_EQ(file.pictures, static_cast<int64_t>(frames.size()));

    // The show's picture against the decoded one, and against itself taken through 4:2:0
    // and back: the dots of the output stage are single pixels of their own colour, which
    // chroma at half resolution cannot hold at scale 1 (about 16 of 255 on average), so the
    // second figure is the one that shows what the encoder loses.
    RenderFrames({frames.front()}, c.fps, "first");
    const std::vector<uint32_t> expected = FramesImage(dir_ + "/first", PassTime(frames.front(), c.fps));
    ASSERT_EQ(file.images.size(), 1u);
    ASSERT_EQ(file.images[0].size(), expected.size() * c.scale * c.scale);
    std::vector<uint32_t> wide(file.images[0].size());
    for (int32_t y = 0; y < 480 * c.scale; ++y)
      for (int32_t x = 0; x < 640 * c.scale; ++x)
        wide[static_cast<size_t>(y) * 640 * c.scale + x] = expected[(y / c.scale) * 640 + x / c.scale];
    const std::vector<uint32_t> subsampled = Through420(wide, 640 * c.scale, 480 * c.scale);
    EXPECT_LT(MeanError(wide, file.images[0]), c.scale == 1 ? 20.0 : 4.0) << "mean error per channel, 0 .. 255";
    EXPECT_LT(MeanError(subsampled, file.images[0]), 2.0) << "mean error per channel against 4:2:0";
  }
}

// Bad requests get one line naming the problem, exit code 1 and no file.
TEST_F(CaptureTest, BadRequestsGiveOneLineAndNoFile) {
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"--out " + dir_ + "/no/such/folder/x.mp4", "cannot write " + dir_ + "/no/such/folder/x.mp4: No such file or directory"},
      {"--out -", "cannot write a video to standard output: give --out FILE"},
      {"--out " + dir_ + "/folder.mp4", "cannot write " + dir_ + "/folder.mp4: Is a directory"},
      {"--out " + dir_ + "/x.mp4 --codec av1", "--codec wants h264, vp9 or ffv1, not \"av1\""},
      {"--out " + dir_ + "/x.mp4 --codec vp9", "--out " + dir_ + "/x.mp4: VP9 with Vorbis sound goes in a WebM"},
      {"--out " + dir_ + "/x.mp4 --codec=ffv1", "--out " + dir_ + "/x.mp4: FFV1 and FLAC go in a Matroska file"},
      {"--out " + dir_ + "/x.webm --codec h264", "--out " + dir_ + "/x.webm: a WebM file holds VP9 pictures only"},
      {"--out " + dir_ + "/x.avi", "--out " + dir_ + "/x.avi: the name must end in .mp4, .mov, .mkv or .webm"},
      {"--out " + dir_ + "/x.mp4 --from 180001", "--from wants a time in ms from 0 to 180000, not \"180001\""},
      {"--out " + dir_ + "/x.mp4 --to -5", "--to wants a time in ms from 0 to 180000, not \"-5\""},
      {"--out=" + dir_ + "/x.mp4 --to=200000", "--to wants a time in ms from 0 to 180000, not \"200000\""},
      {"--out " + dir_ + "/x.mp4 --from 9000 --to 8000", "--from 9000 lies after --to 8000"},
      {"--out " + dir_ + "/x.mp4 --fps 0", "--fps wants a whole number of frames a second from 1 to 240"},
      {"--out " + dir_ + "/x.mp4 --scale 3", "--scale wants a scale from 1 to 2"},
      {"--out " + dir_ + "/x.mp4 --crf 52", "--crf wants an H.264 quality from 0 to 51"},
      {"--out " + dir_ + "/x.webm --crf 64", "--crf wants a quality from 0 to 63"},
      {"--out " + dir_ + "/x.mkv --codec ffv1 --crf 10", "--crf is for h264 and vp9"},
      {"--fps 30", "no output file given"},
      {"--out", "--out needs a value"},
      {"--out " + dir_ + "/x.mp4 --frobnicate", "unknown option --frobnicate"},
      {"--out " + dir_ + "/x.mp4 extra", "unexpected argument \"extra\""},
  };
  fs::create_directories(dir_ + "/folder.mp4");  // a folder in the way, named as a video
  for (const Case& c : cases) {
    const ToolRun run = Shell(Bin + "/trelvin-capture " + c.arguments, dir_ + "/capture.err");
    EXPECT_EQ(run.code, 1) << c.arguments;
    EXPECT_EQ(run.err.rfind("trelvin-capture: " + c.message, 0), 0u) << c.arguments << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.arguments << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir_ + "/x.mp4") || fs::exists(dir_ + "/x.mkv") || fs::exists(dir_ + "/x.webm") ||
                 fs::exists(dir_ + "/x.avi"))
        << c.arguments;
  }
  const ToolRun help = Shell(Bin + "/trelvin-capture --help >" + dir_ + "/help.txt", dir_ + "/capture.err");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(ReadAll(dir_ + "/help.txt").find("usage: trelvin-capture --out FILE"), std::string::npos);
}

// A device given as the output is written in place and never removed when writing fails:
// a private node of the full device (1, 7), so that no shared device is at stake.
TEST_F(CaptureTest, AFailingDeviceStaysADevice) {
  const std::string device = dir_ + "/full";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
  const ToolRun run = Shell(Bin + "/trelvin-capture --codec ffv1 --fps 10 --to 500 --out " + device, dir_ + "/capture.err");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("trelvin-capture: cannot write " + device + ": No space left on device\n"), std::string::npos)
      << run.err;
  struct stat st;
  ASSERT_EQ(stat(device.c_str(), &st), 0) << "the device is gone";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Ctrl+C stops the capture early and leaves a complete file of the frames done.
TEST_F(CaptureTest, InterruptLeavesAPlayableFile) {
  const std::string path = dir_ + "/cut.mkv";
  const std::string errFile = dir_ + "/cut.err";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen(errFile.c_str(), "w", stderr);
    const std::string tool = Bin + "/trelvin-capture";
    execl(tool.c_str(), tool.c_str(), "--codec", "ffv1", "--fps", "10", "--out", path.c_str(), nullptr);
    _exit(127);
  }
  // Waits until pictures reach the file (the header alone is a few hundred bytes), however
  // slow the machine; gives up after two minutes rather than hang. Until it is finished
  // the file is the temporary beside the target (.cut.mkv.XXXXXX).
  auto written = [&] {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_, ignored))
      if (entry.path().filename().string().rfind(".cut.mkv.", 0) == 0 && fs::file_size(entry.path(), ignored) > 2000000)
        return true;
    return false;
  };
  for (int i = 0; i < 1200 && !written(); ++i) usleep(100000);
  EXPECT_FALSE(fs::exists(path)) << "the target appears only once the file is finished";
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string err = ReadAll(errFile);
  ASSERT_EQ(WEXITSTATUS(status), 130) << err;
  const size_t at = err.find("interrupted; wrote ");
  ASSERT_NE(at, std::string::npos) << err;
  const long frames = std::atol(err.c_str() + at + std::strlen("interrupted; wrote "));
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 1801);
  EXPECT_FALSE(written()) << "no temporary left beside it";

  Decoded file;
  ASSERT_TRUE(Decode(path, 0, &file));
  EXPECT_EQ(file.streams, 2);
  EXPECT_EQ(file.pictures, frames);
  EXPECT_EQ(static_cast<int64_t>(file.sound.size()), 2 * SoundFrameAt(frames, 10));
}
}  // namespace
