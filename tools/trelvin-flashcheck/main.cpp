// trelvin-flashcheck: where a picture sequence goes over the general-flash and red-flash
// thresholds, second by second (flash_check.h has the definitions).
//
// Input: a video file, read through the FFmpeg libraries (every frame at its own time), or
// a folder of raw frames as trelvin-frames --raw writes them (frame-<t>.bin, the time t in
// ms, 640x480 or 320x240 words 0x00RRGGBB, little-endian).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/tool.h"
#include "analysis.h"
#include "flash_check.h"

const char* const ToolName = "trelvin-flashcheck";

namespace {
constexpr const char* Usage =
    "usage: trelvin-flashcheck INPUT [--all] [--model seen|pixel|both]\n"
    "\n"
    "Reports where a picture sequence goes over the general-flash and red-flash thresholds:\n"
    "more than three flashes within one second over at least a quarter of a window a third\n"
    "of the picture's width and height (a 10-degree field of view).\n"
    "\n"
    "  INPUT          a video file, or a folder of raw frames from trelvin-frames --raw\n"
    "                 (frame-<ms>.bin, 640x480 or 320x240 words).\n"
    "  --all          lists every second, not only the failing ones.\n"
    "  --model seen   the picture as a viewer sees it: the averages of neighbourhoods an\n"
    "                 80th of the width across (8x8 pixels at 640x480).\n"
    "  --model pixel  every pixel on its own.\n"
    "  --model both   both (the default): a second fails where either finds it failing.\n"
    "  --help         shows this text.\n"
    "\n"
    "Progress goes to standard error. Exit code: 0 when no second fails, 2 when some do,\n"
    "1 on an error.\n";

constexpr int FailingExitCode = 2;

// Hands each frame of the input to the checks, made on the first frame's size.
struct Sink {
  Model model = Model::Both;
  int32_t threads = 1;
  std::unique_ptr<Analysis> analysis;
  int32_t width = 0, height = 0;
  int64_t frames = 0, firstMs = 0, lastMs = 0;
  int64_t expectedMs = 0;  // how long the input should last, 0 if unknown
  bool Add(int64_t ms, const uint32_t* pixels, int32_t w, int32_t h, std::string* error) {
    if (!analysis) {
      analysis = std::make_unique<Analysis>(w, h, model, threads, expectedMs);
      width = w;
      height = h;
      firstMs = ms;
    } else if (w != width || h != height) {
      *error = "the frame size changes at " + std::to_string(ms) + " ms";
      return false;
    } else if (ms < lastMs) {
      *error = "the frame times go back at " + std::to_string(ms) + " ms";
      return false;
    }
    lastMs = ms;
    ++frames;
    analysis->Add(ms, pixels);
    return true;
  }
};

bool ReadRawFolder(const std::string& folder, Sink* sink, std::string* error) {
  std::vector<std::pair<int64_t, std::filesystem::path>> frames;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("frame-", 0) != 0 || name.size() <= 10 || name.substr(name.size() - 4) != ".bin") continue;
    const std::string digits = name.substr(6, name.size() - 10);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    frames.emplace_back(std::stoll(digits), entry.path());
  }
  if (ec) {
    *error = "cannot read the folder '" + folder + "'";
    return false;
  }
  if (frames.empty()) {
    *error = "no frame-<ms>.bin files in '" + folder + "'";
    return false;
  }
  std::sort(frames.begin(), frames.end());
  sink->expectedMs = frames.back().first - frames.front().first;
  std::vector<uint32_t> words;
  for (const auto& [ms, path] : frames) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t w = 0, h = 0;
    if (bytes.size() == size_t{640} * 480 * 4) {
      w = 640;
      h = 480;
    } else if (bytes.size() == size_t{320} * 240 * 4) {
      w = 320;
      h = 240;
    } else {
      *error = "'" + path.string() + "' is neither 640x480 nor 320x240 words";
      return false;
    }
    words.resize(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + 4 * i);
      words[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16;
    }
    if (!sink->Add(ms, words.data(), w, h, error)) return false;
  }
  return true;
}

bool ReadVideo(const std::string& path, Sink* sink, std::string* error) {
  if (!std::filesystem::is_regular_file(path)) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  AVFormatContext* format = nullptr;
  // A file the libraries know only by a weak guess (plain text passes for a terminal
  // recording) is no video for this check.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      format->probe_score <= AVPROBE_SCORE_RETRY) {
    avformat_close_input(&format);
    *error = "'" + path + "' is not a video file";
    return false;
  }
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  AVCodecContext* decoder = nullptr;
  if (stream < 0) {
    *error = "'" + path + "' is not a video file (it holds no video stream)";
    ok = false;
  } else {
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = decoder && avcodec_parameters_to_context(decoder, parameters) >= 0;
    if (ok) {
      decoder->thread_count = 0;  // the decoder's own threads, as many as it sees fit
      decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
      ok = avcodec_open2(decoder, codec, nullptr) >= 0;
    }
    if (!ok) *error = "no decoder for the video of '" + path + "'";
  }
  const AVRational base = ok ? format->streams[stream]->time_base : AVRational{1, 1000};
  if (ok) {
    const AVStream* video = format->streams[stream];
    if (video->duration > 0) {
      sink->expectedMs = av_rescale_q(video->duration, base, AVRational{1, 1000});
    } else if (format->duration > 0) {
      sink->expectedMs = av_rescale_q(format->duration, AV_TIME_BASE_Q, AVRational{1, 1000});
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint32_t> words;
  int64_t counted = 0;
  auto drain = [&]() {
    while (ok && avcodec_receive_frame(decoder, frame) >= 0) {
      const int w = frame->width, h = frame->height;
      scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                    AV_PIX_FMT_0RGB32, SWS_POINT, nullptr, nullptr, nullptr);
      words.resize(static_cast<size_t>(w) * h);
      uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(words.data()), nullptr, nullptr, nullptr};
      int strides[4] = {4 * w, 0, 0, 0};
      if (!scaler || sws_scale(scaler, frame->data, frame->linesize, 0, h, planes, strides) != h) {
        *error = "cannot convert the frames of '" + path + "'";
        ok = false;
        break;
      }
      const int64_t stamp = frame->best_effort_timestamp;
      const int64_t ms = stamp == AV_NOPTS_VALUE ? counted * 1000 / 30
                                                 : av_rescale_q(stamp, base, AVRational{1, 1000});
      ++counted;
      ok = sink->Add(ms, words.data(), w, h, error);
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) ok = avcodec_send_packet(decoder, packet) >= 0;
    av_packet_unref(packet);
    drain();
  }
  if (ok) {
    avcodec_send_packet(decoder, nullptr);
    drain();
  }
  if (ok && sink->frames == 0) {
    *error = "no frames in '" + path + "'";
    ok = false;
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  std::string input;
  bool all = false;
  Sink sink;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (IsHelp(arg)) return ShowUsage(Usage);
    if (arg == "--all") {
      all = true;
    } else if (arg == "--model" || arg.rfind("--model=", 0) == 0) {
      std::string value = arg.size() > 7 ? arg.substr(8) : "";
      if (arg.size() == 7) {
        if (i + 1 == argc) return Fail("--model needs a value (see --help)");
        value = argv[++i];
      }
      if (value == "seen") {
        sink.model = Model::Seen;
      } else if (value == "pixel") {
        sink.model = Model::Pixel;
      } else if (value == "both") {
        sink.model = Model::Both;
      } else {
        return Fail("--model takes seen, pixel or both (see --help)");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail("unknown option '" + arg + "' (see --help)");
    } else if (input.empty()) {
      input = arg;
    } else {
      return Fail("one input only (see --help)");
    }
  }
  if (input.empty()) return Fail("no input (see --help)");

  // Every failure comes back as one line of ours; the libraries' own messages would only
  // repeat it less clearly (or break into the progress line).
  av_log_set_level(AV_LOG_QUIET);
  sink.threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  std::string error;
  const bool read = std::filesystem::is_directory(input) ? ReadRawFolder(input, &sink, &error)
                                                          : ReadVideo(input, &sink, &error);
  if (!read) return Fail(error);

  sink.analysis->Finish();
  const int32_t failing = sink.analysis->Report(input, sink.frames, sink.firstMs, sink.lastMs, all);
  return failing > 0 ? FailingExitCode : 0;
}
