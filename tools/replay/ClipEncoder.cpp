/*
 * Drives FFmpeg through one clip: Open() sets up the encoder, the muxer and the output file,
 * Frame() converts a picture and hands it to Send(), and Finish() drains the encoder and closes
 * the file. Packets reach the file only through Send(). GIF pictures are mapped to palette
 * indices, while the other formats go through swscale to yuv420p. Open() can fail with some of its
 * objects already made; the destructor frees whatever is there. Frame() and Finish() rely on a
 * successful Open().
 */
#include "ClipEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cctype>
#include <cstring>

#include "FfmpegLibraries.h"
#include "Outputs.h"

namespace replay {

namespace {

const char* EncoderName(ClipFormat format) {
  switch (format) {
    case ClipFormat::Mp4:
      return "libx264";
    case ClipFormat::WebM:
      return "libvpx-vp9";
    case ClipFormat::Gif:
      return "gif";
  }
  return "";
}

const char* MuxerName(ClipFormat format) {
  switch (format) {
    case ClipFormat::Mp4:
      return "mp4";
    case ClipFormat::WebM:
      return "webm";
    case ClipFormat::Gif:
      return "gif";
  }
  return "";
}

std::string Reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Only `text` is folded to lower case, so `end` must be passed in lower case: "A.MP4" ends with
// ".mp4". The cast is needed because tolower() is undefined for negative char values.
bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i]) return false;
  return true;
}

}  // namespace

std::optional<ClipFormat> ClipFormatOf(const std::string& path) {
  if (EndsWith(path, ".mp4")) return ClipFormat::Mp4;
  if (EndsWith(path, ".webm")) return ClipFormat::WebM;
  if (EndsWith(path, ".gif")) return ClipFormat::Gif;
  return std::nullopt;
}

// The libraries are loaded first, as both lookups below call into them.
std::optional<std::string> MissingEncoder(ClipFormat format) {
  if (auto missing = LoadFfmpeg()) return missing;
  if (avcodec_find_encoder_by_name(EncoderName(format)) == nullptr)
    return std::string("this FFmpeg has no ") + EncoderName(format) + " encoder";
  if (av_guess_format(MuxerName(format), nullptr, nullptr) == nullptr)
    return std::string("this FFmpeg cannot write ") + MuxerName(format) + " files";
  return std::nullopt;
}

ClipEncoder::~ClipEncoder() { Release(); }

void ClipEncoder::Release() {
  if (LoadFfmpeg()) return;  // without the libraries nothing was made
  if (fFormat != nullptr) {
    if (fFormat->pb != nullptr) avio_closep(&fFormat->pb);
    // This frees the streams too, so fStream has no release of its own. The file is closed before
    // it, while the context still holds the handle.
    avformat_free_context(fFormat);
    fFormat = nullptr;
  }
  // These three accept null and reset the pointer, so a half-finished Open() is fine here;
  // sws_freeContext() does not reset it, hence the assignment after it.
  avcodec_free_context(&fCodec);
  av_frame_free(&fFrame);
  av_packet_free(&fPacket);
  sws_freeContext(fConvert);
  fConvert = nullptr;
}

std::optional<std::string> ClipEncoder::Open(const std::string& path,
                                             const ClipSettings& settings) {
  fSettings = settings;
  if (auto missing = LoadFfmpeg()) return missing;
  av_log_set_level(AV_LOG_ERROR);
  const int width = kWidth * settings.scale;
  const int height = kHeight * settings.scale;
  const bool gif = settings.format == ClipFormat::Gif;

  const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(settings.format));
  // MissingEncoder() repeats the lookup that just failed, so it has a reason to return and the
  // dereference holds.
  if (codec == nullptr) return *MissingEncoder(settings.format);
  int code = avformat_alloc_output_context2(&fFormat, nullptr, MuxerName(settings.format), nullptr);
  if (code < 0) return Reason(code);
  fStream = avformat_new_stream(fFormat, nullptr);
  fCodec = avcodec_alloc_context3(codec);
  fFrame = av_frame_alloc();
  fPacket = av_packet_alloc();
  if (fStream == nullptr || fCodec == nullptr || fFrame == nullptr || fPacket == nullptr)
    return std::string("out of memory");

  fCodec->width = width;
  fCodec->height = height;
  fCodec->sample_aspect_ratio = AVRational{1, 1};
  // One tick is one frame for a video, so frame 45 at 30 fps has time 45, or 1.5 s. A GIF stores
  // its delays in hundredths of a second, so its ticks are those.
  fCodec->time_base = gif ? AVRational{1, 100} : AVRational{1, settings.fps};
  fCodec->framerate = AVRational{settings.fps, 1};
  // yuv420p halves the chroma in both directions and so wants even sizes, which 320 x 200 has at
  // every whole scale.
  fCodec->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
  if (!gif) {
    // The frames are sRGB; swscale's conversion uses the BT.601 matrix at
    // limited range, which the clip says so that players undo it.
    fCodec->color_range = AVCOL_RANGE_MPEG;
    fCodec->colorspace = AVCOL_SPC_SMPTE170M;
    fCodec->color_primaries = AVCOL_PRI_BT709;
    fCodec->color_trc = AVCOL_TRC_IEC61966_2_1;
  }
  fCodec->thread_count = 0;  // as many as the encoder likes
  // Such containers keep the codec's headers once for the whole file instead of in the stream. The
  // encoder must know before avcodec_open2(), which produces them.
  if (fFormat->oformat->flags & AVFMT_GLOBALHEADER) fCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  switch (settings.format) {
    case ClipFormat::Mp4:
      // veryfast with x264's threads keeps up with the render loop on long
      // busy sessions; crf 17 holds the fine trails (35 dB and more).
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "crf", "17", 0);
      break;
    case ClipFormat::WebM:
      // With libvpx, a crf together with a bitrate of 0 asks for constant quality; with another
      // bitrate the crf would only be a bound. The settings after these trade compression for
      // speed.
      av_dict_set(&options, "crf", "32", 0);
      av_dict_set(&options, "b", "0", 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      break;
    case ClipFormat::Gif:
      break;
  }
  code = avcodec_open2(fCodec, codec, &options);
  // avcodec_open2() leaves the entries it did not use in the dictionary, so it is freed whether
  // the call worked or not.
  av_dict_free(&options);
  if (code < 0)
    return "cannot start the " + std::string(EncoderName(settings.format)) +
           " encoder: " + Reason(code);
  code = avcodec_parameters_from_context(fStream->codecpar, fCodec);
  if (code < 0) return Reason(code);
  fStream->time_base = fCodec->time_base;
  fStream->avg_frame_rate = fCodec->framerate;

  fFrame->format = fCodec->pix_fmt;
  fFrame->width = width;
  fFrame->height = height;
  code = av_frame_get_buffer(fFrame, 0);
  if (code < 0) return Reason(code);
  // Four bytes for each enlarged pixel: at scale 2 that is 4 x 640 x 400 = 1,024,000 bytes. A GIF
  // enlarges its one-byte indices straight into the frame and needs no such buffer.
  if (settings.scale > 1 && !gif) fScaled.resize(size_t{4} * width * height);
  if (gif) fMapped.resize(size_t{kWidth} * kHeight);
  if (!gif) {
    // Source and target sizes are equal, so swscale only changes the pixel format; the enlarging
    // is done before it, in Frame().
    fConvert = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (fConvert == nullptr) return std::string("cannot convert the frames to yuv420p");
  }

  // "file:" so that a name with a colon is not read as a protocol. The
  // muxer opens the file again by this name to move the index to the
  // front.
  const std::string url = "file:" + path;
  // The context owns this string and frees it with FFmpeg's allocator, so it has to come from
  // av_strdup().
  fFormat->url = av_strdup(url.c_str());
  if (fFormat->url == nullptr) return std::string("out of memory");
  code = avio_open(&fFormat->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) return Reason(code);
  AVDictionary* muxing = nullptr;
  if (settings.format == ClipFormat::Mp4) av_dict_set(&muxing, "movflags", "+faststart", 0);
  // For the GIF muxer, 0 means repeating without end.
  if (gif) av_dict_set(&muxing, "loop", "0", 0);
  code = avformat_write_header(fFormat, &muxing);
  av_dict_free(&muxing);
  if (code < 0) return Reason(code);
  fHeaderWritten = true;
  return std::nullopt;
}

std::optional<std::string> ClipEncoder::Frame(const uint8_t* bgra) {
  // The encoder may still hold a reference to the last picture's buffer. This gives the frame a
  // buffer of its own in that case, so that writing the next picture does not alter the earlier
  // one.
  int code = av_frame_make_writable(fFrame);
  if (code < 0) return Reason(code);
  const int scale = fSettings.scale;
  const int width = kWidth * scale;
  if (fSettings.format == ClipFormat::Gif) {
    // Maps at the frame's own size and enlarges the indices, so a scaled
    // clip has the same pictures as one at scale 1, with bigger pixels.
    uint8_t* indices = fFrame->data[0];
    const int stride = fFrame->linesize[0];
    // Direct mapping works only when the rows are packed. FFmpeg may pad rows for alignment, and
    // then even scale 1 goes through Enlarge(), which is told the stride.
    if (scale == 1 && stride == kWidth) {
      fSettings.palette->Map(bgra, kWidth, kHeight, indices);
    } else {
      fSettings.palette->Map(bgra, kWidth, kHeight, fMapped.data());
      session::Enlarge(fMapped.data(), kWidth, kHeight, kWidth, scale, indices, size_t(stride));
    }
    // A PAL8 frame carries its palette in the second plane: 256 entries of 4 bytes.
    std::memcpy(fFrame->data[1], fSettings.palette->Entries().data(), 256 * 4);
    fFrame->pts = session::GifTime(fCount, fSettings.fps);
  } else {
    const uint8_t* source = bgra;
    if (scale > 1) {
      // Each BGRA pixel is handled as one 32-bit value, so the strides here count pixels, whereas
      // swscale below wants bytes: 640 against 2560 at scale 2.
      session::Enlarge(reinterpret_cast<const uint32_t*>(bgra), kWidth, kHeight, kWidth, scale,
                       reinterpret_cast<uint32_t*>(fScaled.data()), size_t(width));
      source = fScaled.data();
    }
    const uint8_t* planes[1] = {source};
    const int strides[1] = {4 * width};
    sws_scale(fConvert, planes, strides, 0, kHeight * scale, fFrame->data, fFrame->linesize);
    fFrame->pts = fCount;
  }
  fCount++;
  return Send(fFrame);
}

// Feeds one frame in and writes out every packet that is ready, which may be none, as encoders
// hold frames back. A null frame starts the final drain. EAGAIN means the encoder wants more input
// and ends a normal call; AVERROR_EOF ends the drain.
std::optional<std::string> ClipEncoder::Send(AVFrame* frame) {
  int code = avcodec_send_frame(fCodec, frame);
  if (code < 0) return "cannot encode: " + Reason(code);
  while (true) {
    code = avcodec_receive_packet(fCodec, fPacket);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return std::nullopt;
    if (code < 0) return "cannot encode: " + Reason(code);
    fPacket->stream_index = fStream->index;
    // A GIF frame lasts until the next one starts.
    if (fSettings.format != ClipFormat::Gif) fPacket->duration = 1;
    // The muxer may have replaced the stream's time base when the header was written, so times are
    // converted from the codec's ticks to whatever it chose.
    av_packet_rescale_ts(fPacket, fCodec->time_base, fStream->time_base);
    code = av_interleaved_write_frame(fFormat, fPacket);
    av_packet_unref(fPacket);
    if (code < 0) return Reason(code);
  }
}

// The order matters: the encoder's held-back packets must be written before the trailer, and a
// GIF's last delay must be set before the muxer writes out its final frame.
std::optional<std::string> ClipEncoder::Finish() {
  if (fCount == 0) return std::string("no frame to make a clip of");
  if (auto error = Send(nullptr)) return error;
  if (fSettings.format == ClipFormat::Gif && fCount > 0) {
    // The last frame's delay, which the muxer cannot see from a next one.
    av_opt_set_int(fFormat->priv_data, "final_delay", session::GifDelay(fCount - 1, fSettings.fps),
                   0);
  }
  int code = av_write_trailer(fFormat);
  if (code < 0) return Reason(code);
  // Closing flushes the buffered bytes, so a full disk may show only here. It also clears pb,
  // which keeps Release() from closing the file again.
  code = avio_closep(&fFormat->pb);
  if (code < 0) return Reason(code);
  return std::nullopt;
}

}  // namespace replay
