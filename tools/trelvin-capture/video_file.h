// The encoding side of trelvin-capture: one video file written through the FFmpeg
// libraries, a picture stream and a 44 100 Hz stereo sound stream, muxed as they come.
// Everything the show draws and plays is made elsewhere; this file only encodes.
//
// Three kinds of stream, in the container the file's name asks for:
//   H.264 (yuv420p, constant rate factor) and AAC, in MP4, QuickTime or Matroska: the file
//   to watch and share.
//   VP9 (yuv420p, constant quality) and Vorbis, in WebM or Matroska: for the web.
//   FFV1 (RGB, lossless) and FLAC, in Matroska: every bit kept, for checks.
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

enum class VideoCodec { H264, Vp9, Ffv1 };

struct VideoSettings {
  std::string path;
  std::string container = "mp4";  // FFmpeg's name: mp4, mov, matroska or webm
  VideoCodec codec = VideoCodec::H264;
  int32_t width = 640, height = 480;
  int32_t fps = 60;
  int32_t crf = 18;  // H.264 (0 .. 51) and VP9 (0 .. 63); FFV1 is lossless
};

// True when the file name (after its last slash) has an extension: a dot not at its start.
bool HasExtension(const std::string& path);
// The container a file name's extension asks for (mp4, mov, mkv, webm, in any case), or
// null for any other name.
const char* ContainerOf(const std::string& path);
// Empty when the container holds the codec's streams, else why it does not.
std::string ContainerRefuses(const std::string& container, VideoCodec codec);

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
