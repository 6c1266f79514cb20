// The encoding side of trelvin-capture: one video file written through the FFmpeg
// libraries, a picture stream and a 44 100 Hz stereo sound stream, muxed as they come.
// Everything the show draws and plays is made elsewhere; this file only encodes.
//
// Two kinds of file:
//   H.264 (yuv420p, constant rate factor) and AAC in MP4: the file to watch and share.
//   FFV1 (RGB, lossless) and FLAC in Matroska: every bit kept, for checks.
// One thread at a time; trelvin-capture calls it from its encoding thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

struct VideoSettings {
  std::string path;
  bool lossless = false;  // FFV1 and FLAC in Matroska; else H.264 and AAC in MP4
  int32_t width = 640, height = 480;
  int32_t fps = 60;
  int32_t crf = 18;  // H.264 only
};

class VideoFile {
 public:
  VideoFile() = default;
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;
  // Frees what is left; a file not finished is closed without its trailer.
  ~VideoFile();

  // Creates the file, sets up both encoders and writes the header. On failure returns
  // false with a one-line reason and leaves no file behind.
  bool Open(const VideoSettings& settings, std::string* error);
  // The next picture: width x height 32-bit words 0x..RRGGBB, rows packed, top byte ignored.
  bool AddPicture(const uint32_t* words, std::string* error);
  // The next frames of sound: 16-bit little-endian stereo, 4 bytes a frame.
  bool AddSound(const uint8_t* samples, uint32_t frames, std::string* error);
  // Encodes what is pending, drains both encoders and writes the trailer: the file is
  // complete and playable once this returns true.
  bool Finish(std::string* error);
  // Closes and deletes an unfinished file (after an error).
  void Discard();

 private:
  bool OpenVideo(std::string* error);
  bool OpenAudio(std::string* error);
  // Encodes frames interleaved stereo frames from in as one sound frame.
  bool EncodeSoundFrame(const int16_t* in, uint32_t frames, std::string* error);
  // Sends frame (null: drain) and writes every packet the encoder gives back.
  bool Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error);
  void Close();

  VideoSettings settings_;
  OutputFile file_;  // the one output rule: written beside the target, put in place when finished
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* converter_ = nullptr;
  int64_t pictures_ = 0;       // pictures sent, the next picture's time stamp
  int64_t soundFrames_ = 0;    // sound frames sent, the next sound frame's time stamp
  int32_t soundFrameSize_ = 0;  // frames per sound frame the encoder takes
  int32_t sampleFormat_ = 0;    // the encoder's sample format (an AVSampleFormat)
  std::vector<int16_t> pending_;  // interleaved samples not yet a whole sound frame
  bool headerWritten_ = false;
  bool finished_ = false;
};
