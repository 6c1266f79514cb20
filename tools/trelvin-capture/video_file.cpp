#include "video_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr int32_t SoundRate = 44100;

// AVChannelLayout came with libavutil 57.24 (FFmpeg 5.1); the older fields went in 7.0.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
#define TRELVIN_CHANNEL_LAYOUT 1
#endif
// The supported-configuration query replaced the codec's format lists in libavcodec 61.13.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
#define TRELVIN_SUPPORTED_CONFIG 1
#endif

std::string Reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The sample formats the encoder takes, ended by AV_SAMPLE_FMT_NONE; null when any goes.
const AVSampleFormat* SampleFormats(const AVCodec* codec) {
#ifdef TRELVIN_SUPPORTED_CONFIG
  const void* list = nullptr;
  if (avcodec_get_supported_config(nullptr, codec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &list, nullptr) < 0)
    return nullptr;
  return static_cast<const AVSampleFormat*>(list);
#else
  return codec->sample_fmts;
#endif
}

// Of the formats this file converts to, the first the encoder takes: 16-bit first, so a
// lossless codec gets the samples as they are.
AVSampleFormat ChooseSampleFormat(const AVCodec* codec) {
  const AVSampleFormat* offered = SampleFormats(codec);
  if (offered == nullptr) return AV_SAMPLE_FMT_S16;
  for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT})
    for (const AVSampleFormat* f = offered; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == wanted) return wanted;
  return AV_SAMPLE_FMT_NONE;
}
}  // namespace

bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && dot != 0;
}

const char* ContainerOf(const std::string& path) {
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return nullptr;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "mp4") return "mp4";
  if (extension == "mov") return "mov";
  if (extension == "mkv") return "matroska";
  if (extension == "webm") return "webm";
  return nullptr;
}

std::string ContainerRefuses(const std::string& container, VideoCodec codec) {
  // WebM is Matroska cut down to the web's free codecs; MP4 and QuickTime hold FFV1 and
  // FLAC only as FFmpeg's own experiments, which players do not read.
  if (container == "webm" && codec != VideoCodec::Vp9) return "a WebM file holds VP9 pictures only (--codec vp9)";
  if ((container == "mp4" || container == "mov") && codec == VideoCodec::Ffv1)
    return "FFV1 and FLAC go in a Matroska file (.mkv), not in MP4 or QuickTime";
  if ((container == "mp4" || container == "mov") && codec == VideoCodec::Vp9)
    return "VP9 with Vorbis sound goes in a WebM or Matroska file (.webm, .mkv), not in MP4 or QuickTime";
  return "";
}

VideoFile::~VideoFile() { Close(); }

bool VideoFile::Open(const VideoSettings& settings, std::string* error) {
  // The libraries' own messages would break into the progress line; every failure comes
  // back as an error code and is reported in one line by the tool.
  av_log_set_level(AV_LOG_QUIET);
  settings_ = settings;
  // The libraries write to the rule's file (a temporary beside the target, or a device in
  // place), never over the target half-way; a video needs a file it can seek back in.
  if (settings.path == "-") {
    *error = "cannot write a video to standard output: give --out FILE";
    return false;
  }
  if (!file_.Open(settings.path)) {
    *error = file_.Error();
    return false;
  }
  const char* container = settings.container.c_str();
  int code = avformat_alloc_output_context2(&format_, nullptr, container, file_.Path().c_str());
  if (code < 0 || format_ == nullptr) {
    *error = std::string("cannot set up the ") + container + " container: " + Reason(code);
    return false;
  }
  packet_ = av_packet_alloc();
  if (packet_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  if (!OpenVideo(error) || !OpenAudio(error)) return false;

  code = avio_open(&format_->pb, file_.Path().c_str(), AVIO_FLAG_WRITE);
  if (code < 0) {
    *error = "cannot write " + Printable(settings.path) + ": " + Reason(code);
    file_.Discard();
    return false;
  }
  AVDictionary* options = nullptr;
  // The index goes to the front when the file is finished, so it plays while it downloads.
  if (settings.container == "mp4" || settings.container == "mov") av_dict_set(&options, "movflags", "+faststart", 0);
  code = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (code < 0) {
    *error = "cannot write " + Printable(settings.path) + ": " + Reason(code);
    Discard();
    return false;
  }
  headerWritten_ = true;
  return true;
}

bool VideoFile::OpenVideo(std::string* error) {
  const AVCodec* codec = nullptr;
  const char* name = "H.264";
  if (settings_.codec == VideoCodec::Ffv1) {
    codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    name = "FFV1";
  } else if (settings_.codec == VideoCodec::Vp9) {
    codec = avcodec_find_encoder_by_name("libvpx-vp9");
    name = "VP9";
  } else {
    codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  }
  if (codec == nullptr) {
    *error = std::string("this FFmpeg has no ") + name + " encoder";
    return false;
  }
  video_ = avcodec_alloc_context3(codec);
  if (video_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  video_->width = settings_.width;
  video_->height = settings_.height;
  video_->time_base = AVRational{1, settings_.fps};
  video_->framerate = AVRational{settings_.fps, 1};
  video_->sample_aspect_ratio = AVRational{1, 1};
  if (settings_.codec == VideoCodec::Ffv1) {
    // The show's words as they lie in memory (B, G, R, unused): no conversion at all.
    video_->pix_fmt = AV_PIX_FMT_0RGB32;
    video_->level = 3;  // version 3 cuts each picture into slices that encode in parallel
    video_->gop_size = settings_.fps;
  } else {
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->gop_size = 2 * settings_.fps;  // a key frame every 2 s to seek to
    // Standard-definition pictures: BT.601 colours in the limited range, as players assume.
    video_->colorspace = AVCOL_SPC_SMPTE170M;
    video_->color_primaries = AVCOL_PRI_SMPTE170M;
    video_->color_trc = AVCOL_TRC_SMPTE170M;
    video_->color_range = AVCOL_RANGE_MPEG;
    av_opt_set_int(video_->priv_data, "crf", settings_.crf, 0);
    if (settings_.codec == VideoCodec::Vp9) {
      // Constant quality: no bit rate aimed at. The fastest of libvpx's settings with its
      // rows in parallel; the slower ones gain little on pictures full of fresh dots.
      video_->bit_rate = 0;
      av_opt_set(video_->priv_data, "deadline", "realtime", 0);
      av_opt_set_int(video_->priv_data, "cpu-used", 8, 0);
      av_opt_set_int(video_->priv_data, "row-mt", 1, 0);
    }
    // The output stage lays a fresh pattern of dots over every picture, so at CRF 18 the
    // stream runs at 60 to 70 Mbit/s whatever the preset. At such rates CABAC and motion
    // search cost two to four times the CPU for 10 to 25 % less size; "ultrafast" keeps
    // the encoder well ahead of real time on two shared cores (measured in the tool's note).
    av_opt_set(video_->priv_data, "preset", "ultrafast", 0);
    // The encoder's own threads (as many as the cores) share the work: drawing takes only
    // an eighth of the CPU time, so the picture thread leaves most of a core free.
    video_->thread_count = 0;
    converter_ = sws_getContext(settings_.width, settings_.height, AV_PIX_FMT_0RGB32, settings_.width,
                                settings_.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND,
                                nullptr, nullptr, nullptr);
    if (converter_ == nullptr) {
      *error = "cannot set up the colour conversion";
      return false;
    }
  }
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int code = avcodec_open2(video_, codec, nullptr);
  if (code < 0) {
    *error = std::string("cannot open the ") + codec->name + " encoder: " + Reason(code);
    return false;
  }
  videoStream_ = avformat_new_stream(format_, nullptr);
  picture_ = av_frame_alloc();
  if (videoStream_ == nullptr || picture_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  videoStream_->time_base = video_->time_base;
  videoStream_->avg_frame_rate = video_->framerate;
  videoStream_->r_frame_rate = video_->framerate;
  code = avcodec_parameters_from_context(videoStream_->codecpar, video_);
  picture_->format = video_->pix_fmt;
  picture_->width = settings_.width;
  picture_->height = settings_.height;
  if (code >= 0) code = av_frame_get_buffer(picture_, 0);
  if (code < 0) {
    *error = "cannot set up the picture stream: " + Reason(code);
    return false;
  }
  return true;
}

bool VideoFile::OpenAudio(std::string* error) {
  const AVCodec* codec = nullptr;
  const char* name = "AAC";
  if (settings_.codec == VideoCodec::Ffv1) {
    codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    name = "FLAC";
  } else if (settings_.codec == VideoCodec::Vp9) {
    codec = avcodec_find_encoder_by_name("libvorbis");  // Vorbis takes 44 100 Hz as it is
    name = "Vorbis";
  } else {
    codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  }
  if (codec == nullptr) {
    *error = std::string("this FFmpeg has no ") + name + " encoder";
    return false;
  }
  const AVSampleFormat sampleFormat = ChooseSampleFormat(codec);
  if (sampleFormat == AV_SAMPLE_FMT_NONE) {
    *error = std::string("the ") + codec->name + " encoder takes no sample format this tool writes";
    return false;
  }
  audio_ = avcodec_alloc_context3(codec);
  if (audio_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  audio_->sample_rate = SoundRate;
  audio_->sample_fmt = sampleFormat;
  audio_->time_base = AVRational{1, SoundRate};
#ifdef TRELVIN_CHANNEL_LAYOUT
  av_channel_layout_default(&audio_->ch_layout, 2);
#else
  audio_->channel_layout = AV_CH_LAYOUT_STEREO;
  audio_->channels = 2;
#endif
  if (settings_.codec != VideoCodec::Ffv1) audio_->bit_rate = 192000;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int code = avcodec_open2(audio_, codec, nullptr);
  if (code < 0) {
    *error = std::string("cannot open the ") + codec->name + " encoder: " + Reason(code);
    return false;
  }
  sampleFormat_ = sampleFormat;
  soundFrameSize_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  audioStream_ = avformat_new_stream(format_, nullptr);
  sound_ = av_frame_alloc();
  if (audioStream_ == nullptr || sound_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  audioStream_->time_base = audio_->time_base;
  code = avcodec_parameters_from_context(audioStream_->codecpar, audio_);
  if (code < 0) {
    *error = "cannot set up the sound stream: " + Reason(code);
    return false;
  }
  pending_.reserve(2 * static_cast<size_t>(soundFrameSize_));
  return true;
}

bool VideoFile::AddPicture(const uint32_t* words, std::string* error) {
  int code = av_frame_make_writable(picture_);
  if (code < 0) {
    *error = "cannot encode: " + Reason(code);
    return false;
  }
  const int stride = settings_.width * 4;
  if (settings_.codec == VideoCodec::Ffv1) {
    const uint8_t* source = reinterpret_cast<const uint8_t*>(words);
    for (int32_t y = 0; y < settings_.height; ++y)
      std::memcpy(picture_->data[0] + static_cast<ptrdiff_t>(y) * picture_->linesize[0],
                  source + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(stride));
  } else {
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(words)};
    sws_scale(converter_, planes, &stride, 0, settings_.height, picture_->data, picture_->linesize);
  }
  picture_->pts = pictures_++;
  return Send(video_, videoStream_, picture_, error);
}

bool VideoFile::AddSound(const uint8_t* samples, uint32_t frames, std::string* error) {
  for (uint32_t i = 0; i < 2 * frames; ++i)
    pending_.push_back(static_cast<int16_t>(samples[2 * i] | samples[2 * i + 1] << 8));
  const size_t whole = 2 * static_cast<size_t>(soundFrameSize_);
  size_t used = 0;
  bool ok = true;
  for (; ok && pending_.size() - used >= whole; used += whole)
    ok = EncodeSoundFrame(pending_.data() + used, static_cast<uint32_t>(soundFrameSize_), error);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(used));
  return ok;
}

bool VideoFile::EncodeSoundFrame(const int16_t* in, uint32_t frames, std::string* error) {
  av_frame_unref(sound_);
  sound_->format = sampleFormat_;
  sound_->sample_rate = SoundRate;
  sound_->nb_samples = static_cast<int>(frames);
#ifdef TRELVIN_CHANNEL_LAYOUT
  av_channel_layout_default(&sound_->ch_layout, 2);
#else
  sound_->channel_layout = AV_CH_LAYOUT_STEREO;
  sound_->channels = 2;
#endif
  int code = av_frame_get_buffer(sound_, 0);
  if (code < 0) {
    *error = "cannot encode: " + Reason(code);
    return false;
  }
  switch (sampleFormat_) {
    case AV_SAMPLE_FMT_S16:
      std::memcpy(sound_->data[0], in, 4 * static_cast<size_t>(frames));
      break;
    case AV_SAMPLE_FMT_S16P:
      for (uint32_t i = 0; i < frames; ++i) {
        reinterpret_cast<int16_t*>(sound_->data[0])[i] = in[2 * i];
        reinterpret_cast<int16_t*>(sound_->data[1])[i] = in[2 * i + 1];
      }
      break;
    case AV_SAMPLE_FMT_FLTP:
      for (uint32_t i = 0; i < frames; ++i) {
        reinterpret_cast<float*>(sound_->data[0])[i] = in[2 * i] / 32768.0f;
        reinterpret_cast<float*>(sound_->data[1])[i] = in[2 * i + 1] / 32768.0f;
      }
      break;
    default:  // AV_SAMPLE_FMT_FLT
      for (uint32_t i = 0; i < 2 * frames; ++i) reinterpret_cast<float*>(sound_->data[0])[i] = in[i] / 32768.0f;
      break;
  }
  sound_->pts = soundFrames_;
  soundFrames_ += frames;
  return Send(audio_, audioStream_, sound_, error);
}

bool VideoFile::Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
  int code = avcodec_send_frame(codec, frame);
  if (code < 0) {
    *error = std::string("the ") + codec->codec->name + " encoder failed: " + Reason(code);
    return false;
  }
  for (;;) {
    code = avcodec_receive_packet(codec, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) {
      *error = std::string("the ") + codec->codec->name + " encoder failed: " + Reason(code);
      return false;
    }
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    code = av_interleaved_write_frame(format_, packet_);  // takes the packet's data
    if (code < 0) {
      *error = "cannot write " + Printable(settings_.path) + ": " + Reason(code);
      return false;
    }
  }
}

bool VideoFile::Finish(std::string* error) {
  // The last sound frame may be short where the encoder allows it; else it is filled
  // with silence.
  if (!pending_.empty()) {
    const uint32_t frames = static_cast<uint32_t>(pending_.size() / 2);
    const bool shortLastFrame = (audio_->codec->capabilities &
                                 (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    if (!shortLastFrame) pending_.resize(2 * static_cast<size_t>(soundFrameSize_), 0);
    if (!EncodeSoundFrame(pending_.data(), shortLastFrame ? frames : static_cast<uint32_t>(soundFrameSize_), error)) return false;
    pending_.clear();
  }
  if (!Send(video_, videoStream_, nullptr, error) || !Send(audio_, audioStream_, nullptr, error)) return false;
  int code = av_interleaved_write_frame(format_, nullptr);  // flushes the interleaving queue
  if (code >= 0) code = av_write_trailer(format_);
  if (code >= 0) code = avio_closep(&format_->pb);
  if (code < 0) {
    *error = "cannot write " + Printable(settings_.path) + ": " + Reason(code);
    return false;
  }
  if (!file_.Commit()) {
    *error = file_.Error();
    return false;
  }
  finished_ = true;
  return true;
}

void VideoFile::Discard() {
  if (format_ != nullptr) avio_closep(&format_->pb);
  // Only the temporary goes: a device written in place, or the old file, stays.
  file_.Discard();
}

void VideoFile::Close() {
  if (format_ != nullptr) {
    avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
  }
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  av_frame_free(&picture_);
  av_frame_free(&sound_);
  av_packet_free(&packet_);
  sws_freeContext(converter_);
  converter_ = nullptr;
}
