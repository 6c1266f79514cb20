/*
 * Reads a folder of raw frames or a video file and hands the pictures, one at a time, to a sink as
 * 32-bit words with their times in ms. Both readers reuse one buffer, so the sink must be done
 * with the pixels or have copied them when it returns. A sink that returns false stops the
 * reading, and its error text goes back to the caller. The expected length is stored before the
 * first frame is handed over, because main's sink reads it then.
 */
#include "readers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/files.h"

namespace flashcheck {

// Leaves the error text alone when the picture fits.
bool PictureFits(int64_t width, int64_t height, const std::string& name, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = name + ": pictures of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
    return false;
  }
  // Each side is tested before the product, so huge declared sizes cannot overflow the
  // multiplication. A picture exactly at the limit passes.
  if (width <= MaxPixels && height <= MaxPixels && width * height <= MaxPixels) return true;
  *error = name + ": " + std::to_string(width) + "x" + std::to_string(height) +
           " pictures, larger than trelvin-flashcheck analyses (at most " + std::to_string(MaxPixels) +
           " pixels, 2560x1600)";
  return false;
}

// The files have no header, so the length alone tells the size: 1 228 800 bytes for 640x480, 307
// 200 for 320x240.
bool ReadRawFrame(const std::string& path, std::vector<uint32_t>* words, int32_t* width, int32_t* height,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, MaxRawFrameBytes, "a raw frame (640x480 or 320x240 words)", &bytes, error))
    return false;
  if (bytes.size() == size_t{640} * 480 * 4) {
    *width = 640;
    *height = 480;
  } else if (bytes.size() == size_t{320} * 240 * 4) {
    *width = 320;
    *height = 240;
  } else {
    *error = Printable(path) + " is neither 640x480 nor 320x240 words";
    return false;
  }
  words->resize(bytes.size() / 4);
  for (size_t i = 0; i < words->size(); ++i) {
    // Put together byte by byte, so the result does not depend on the machine's byte order. The
    // fourth byte is dropped: 10 20 30 FF in hex becomes 0x00302010.
    const uint8_t* b = bytes.data() + 4 * i;
    (*words)[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16;
  }
  return true;
}

// Collects all the names first, since a directory lists its entries in no set order, then reads
// the frames by time.
bool ReadRawFolder(const std::string& folder, const FrameSink& sink, std::string* error, int64_t* expectedMs) {
  std::vector<std::pair<int64_t, std::filesystem::path>> frames;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // 10 is the length of "frame-" and ".bin" together, so "frame-40.bin" leaves the two digits
    // "40". Files with other names are passed over without an error.
    if (name.rfind("frame-", 0) != 0 || name.size() <= 10 || name.substr(name.size() - 4) != ".bin") continue;
    const std::string digits = name.substr(6, name.size() - 10);
    // At most nine digits, so stoll cannot go out of range.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    frames.emplace_back(std::stoll(digits), entry.path());
  }
  // A folder that cannot be opened gives an empty loop, so this test must come before the one for
  // no frames.
  if (ec) {
    *error = "cannot read the folder " + Printable(folder) + ": " + ec.message();
    return false;
  }
  if (frames.empty()) {
    *error = "no frame-<ms>.bin files in " + Printable(folder);
    return false;
  }
  // Sorts by number, not by name: frame-9.bin comes before frame-10.bin.
  std::sort(frames.begin(), frames.end());
  if (expectedMs != nullptr) *expectedMs = frames.back().first - frames.front().first;
  std::vector<uint32_t> words;
  for (const auto& [ms, path] : frames) {
    int32_t w = 0, h = 0;
    if (!ReadRawFrame(path.string(), &words, &w, &h, error)) return false;
    if (!sink(ms, words.data(), w, h, error)) return false;
  }
  return true;
}

// Opens the file, checks the declared sizes, sets up the decoder, then feeds it packets and drains
// it after each. After the decoder's setup, failures clear ok, which skips the remaining steps and
// leads to the shared clean-up at the end.
bool ReadVideo(const std::string& path, const FrameSink& sink, std::string* error, int64_t* expectedMs) {
  const std::string name = Printable(path);
  // A file that is not there, or cannot be read, is said to be so, not to be no video.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    *error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  AVFormatContext* format = nullptr;
  // A file the libraries know only by a weak guess (plain text passes for a terminal
  // recording) is no video for this check.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 || format->probe_score <= AVPROBE_SCORE_RETRY) {
    // After a failed open the pointer is null, which this call accepts; after a weak guess it
    // closes the open file.
    avformat_close_input(&format);
    *error = "'" + name + "' is not a video file";
    return false;
  }
  // Finding the stream information decodes a first frame: a file whose every video stream
  // declares a picture too large is refused before that.
  std::string tooLarge;
  bool someFits = false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const bool known = p->width > 0 && p->height > 0;
    // A stream whose size is not known yet counts as fitting, as the stream information may still
    // supply it; the chosen stream is checked again below.
    if (!known || PictureFits(p->width, p->height, name, &tooLarge)) someFits = true;
  }
  // Without any video stream tooLarge stays empty, and the search below reports that instead.
  if (!someFits && !tooLarge.empty()) {
    *error = tooLarge;
    avformat_close_input(&format);
    return false;
  }
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  AVCodecContext* decoder = nullptr;
  if (stream < 0) {
    *error = "'" + name + "' is not a video file (it holds no video stream)";
    ok = false;
  } else {
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    // Refused by the size the stream declares, before the decoder makes a frame of it.
    if (!PictureFits(parameters->width, parameters->height, name, error)) {
      // Only the format context exists so far, so it is all there is to release.
      avformat_close_input(&format);
      return false;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = decoder && avcodec_parameters_to_context(decoder, parameters) >= 0;
    if (ok) {
      decoder->thread_count = 0;  // the decoder's own threads, as many as it sees fit
      decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
      ok = avcodec_open2(decoder, codec, nullptr) >= 0;
    }
    if (!ok) *error = "no decoder for the video of " + name;
  }
  const AVRational base = ok ? format->streams[stream]->time_base : AVRational{1, 1000};
  if (ok && expectedMs != nullptr) {
    const AVStream* video = format->streams[stream];
    // The stream's own length comes first, then the container's, which is in microseconds. 900 000
    // ticks of 1/90000 s give 10 000 ms. With neither, the caller's value stays.
    if (video->duration > 0) {
      *expectedMs = av_rescale_q(video->duration, base, AVRational{1, 1000});
    } else if (format->duration > 0) {
      *expectedMs = av_rescale_q(format->duration, AV_TIME_BASE_Q, AVRational{1, 1000});
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint32_t> words;
  int64_t counted = 0;
  // A packet may yield no frame or several, so this takes frames until the decoder has none ready.
  auto drain = [&]() {
    while (ok && avcodec_receive_frame(decoder, frame) >= 0) {
      const int w = frame->width, h = frame->height;
      // A frame may not be the size the stream declared.
      if (!PictureFits(w, h, name, error)) {
        ok = false;
        break;
      }
      // Width and height stay the same; only the pixel format changes. The call may free the old
      // context and return another, so its result must replace scaler.
      scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                    AV_PIX_FMT_0RGB32, SWS_POINT, nullptr, nullptr, nullptr);
      words.resize(static_cast<size_t>(w) * h);
      // One plane with rows of exactly 4 x w bytes, because the sink expects the rows without
      // padding.
      uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(words.data()), nullptr, nullptr, nullptr};
      int strides[4] = {4 * w, 0, 0, 0};
      if (!scaler || sws_scale(scaler, frame->data, frame->linesize, 0, h, planes, strides) != h) {
        *error = "cannot convert the frames of " + name;
        ok = false;
        break;
      }
      // A frame without a time is placed as if at 30 frames a second: the third, with counted at
      // 2, falls at 66 ms.
      const int64_t stamp = frame->best_effort_timestamp;
      const int64_t ms = stamp == AV_NOPTS_VALUE ? counted * 1000 / 30
                                                 : av_rescale_q(stamp, base, AVRational{1, 1000});
      ++counted;
      ok = sink(ms, words.data(), w, h, error);
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      // The decoder was drained after the packet before, so it has no waiting output that would
      // make it refuse this one.
      const int sent = avcodec_send_packet(decoder, packet);
      if (sent < 0) {
        // Said in words, not left as an empty line (a fuzzed file found it).
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(sent, reason, sizeof reason);
        *error = "cannot decode the video of " + name + ": " + reason;
        ok = false;
      }
    }
    // Each packet read must be released, also those of other streams and one the decoder refused.
    av_packet_unref(packet);
    drain();
  }
  if (ok) {
    // A null packet tells the decoder that the input has ended, so that it gives out the frames it
    // still holds back for reordering or threading; without it the last ones would be lost.
    avcodec_send_packet(decoder, nullptr);
    drain();
  }
  if (ok && counted == 0) {
    *error = "no frames in " + name;
    ok = false;
  }
  // These calls accept null, so they serve success and failure alike. Freeing the frame also
  // releases a picture left in it when drain breaks off.
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return ok;
}

}  // namespace flashcheck
