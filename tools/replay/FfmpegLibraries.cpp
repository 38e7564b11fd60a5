// FFmpeg's functions that the clip encoder calls, forwarding to the
// libraries that LoadFfmpeg() opens. Each one is defined here with the
// declaration of FFmpeg's own header, so the compiler checks the two agree;
// the libraries are opened by the sonames of the headers' major versions,
// whose ABI the headers describe. The definitions are hidden: the binary
// does not export them, so FFmpeg's libraries never bind to them in place
// of each other's.
#include "FfmpegLibraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#ifndef SMIRREL_FFMPEG_DIRECTORY
// A build can define this as a folder, without a slash at its end; Open then asks for each library
// by its full path in it.
#define SMIRREL_FFMPEG_DIRECTORY ""  // the dynamic linker's search, as for a linked library
#endif

// Two macros are needed because # does not expand its operand. Through the outer one
// LIBAVUTIL_VERSION_MAJOR first becomes its number, so the soname ends in that number and not in
// the macro's name.
#define SMIRREL_STRINGIFY_(x) #x
#define SMIRREL_STRINGIFY(x) SMIRREL_STRINGIFY_(x)

// library, result, name, parameters, arguments
#define SMIRREL_FFMPEG_FUNCTIONS(F)                                                             \
  F(kUtil, void, av_log_set_level, (int level), (level))                                        \
  F(kUtil, int, av_strerror, (int code, char* text, size_t size), (code, text, size))           \
  F(kUtil, char*, av_strdup, (const char* text), (text))                                        \
  F(kUtil, int, av_dict_set,                                                                    \
    (AVDictionary * *dictionary, const char* key, const char* value, int flags),                \
    (dictionary, key, value, flags))                                                            \
  F(kUtil, void, av_dict_free, (AVDictionary * *dictionary), (dictionary))                      \
  F(kUtil, int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags),     \
    (object, name, value, flags))                                                               \
  F(kUtil, AVFrame*, av_frame_alloc, (void), ())                                                \
  F(kUtil, void, av_frame_free, (AVFrame * *frame), (frame))                                    \
  F(kUtil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))              \
  F(kUtil, int, av_frame_make_writable, (AVFrame * frame), (frame))                             \
  F(kScale, SwsContext*, sws_getContext,                                                        \
    (int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,  \
     int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),               \
    (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))         \
  F(kScale, int, sws_scale,                                                                     \
    (SwsContext * context, const uint8_t* const source[], const int sourceStride[], int y,      \
     int height, uint8_t* const destination[], const int destinationStride[]),                  \
    (context, source, sourceStride, y, height, destination, destinationStride))                 \
  F(kScale, void, sws_freeContext, (SwsContext * context), (context))                           \
  F(kCodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))           \
  F(kCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))           \
  F(kCodec, void, avcodec_free_context, (AVCodecContext * *context), (context))                 \
  F(kCodec, int, avcodec_open2,                                                                 \
    (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),                   \
    (context, codec, options))                                                                  \
  F(kCodec, int, avcodec_parameters_from_context,                                               \
    (AVCodecParameters * parameters, const AVCodecContext* context), (parameters, context))     \
  F(kCodec, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame),          \
    (context, frame))                                                                           \
  F(kCodec, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket * packet),         \
    (context, packet))                                                                          \
  F(kCodec, AVPacket*, av_packet_alloc, (void), ())                                             \
  F(kCodec, void, av_packet_free, (AVPacket * *packet), (packet))                               \
  F(kCodec, void, av_packet_unref, (AVPacket * packet), (packet))                               \
  F(kCodec, void, av_packet_rescale_ts, (AVPacket * packet, AVRational from, AVRational to),    \
    (packet, from, to))                                                                         \
  F(kFormat, const AVOutputFormat*, av_guess_format,                                            \
    (const char* name, const char* file, const char* mimeType), (name, file, mimeType))         \
  F(kFormat, int, avformat_alloc_output_context2,                                               \
    (AVFormatContext * *context, const AVOutputFormat* format, const char* formatName,          \
     const char* file),                                                                         \
    (context, format, formatName, file))                                                        \
  F(kFormat, void, avformat_free_context, (AVFormatContext * context), (context))               \
  F(kFormat, AVStream*, avformat_new_stream, (AVFormatContext * context, const AVCodec* codec), \
    (context, codec))                                                                           \
  F(kFormat, int, avio_open, (AVIOContext * *io, const char* url, int flags), (io, url, flags)) \
  F(kFormat, int, avio_closep, (AVIOContext * *io), (io))                                       \
  F(kFormat, int, avformat_write_header, (AVFormatContext * context, AVDictionary * *options),  \
    (context, options))                                                                         \
  F(kFormat, int, av_interleaved_write_frame, (AVFormatContext * context, AVPacket * packet),   \
    (context, packet))                                                                          \
  F(kFormat, int, av_write_trailer, (AVFormatContext * context), (context))

namespace replay {
namespace {

// The values index kSonames and the handles in Open, so their order must match that of the
// sonames. kLibraryCount has to stay last, since it sizes both arrays.
enum Library { kUtil, kScale, kCodec, kFormat, kLibraryCount };

// In the order they depend on each other, so the first that fails to open
// is the one missing, not a library that needs it.
const char* const kSonames[kLibraryCount] = {
    "libavutil.so." SMIRREL_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswscale.so." SMIRREL_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." SMIRREL_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." SMIRREL_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// Numbers the functions in the order of the list above. kFunctions and gFunctions are indexed by
// the same numbers, and as the enum and the table both expand from that one list, they cannot fall
// out of step.
enum Function {
// Pastes a prefix onto the name, so av_strdup becomes k_av_strdup and does not clash with the
// function itself.
#define SMIRREL_FUNCTION_ENUM(library, result, name, parameters, arguments) k_##name,
  SMIRREL_FFMPEG_FUNCTIONS(SMIRREL_FUNCTION_ENUM)
#undef SMIRREL_FUNCTION_ENUM
      kFunctionCount
};

// What Open needs to find one function: the library to ask and the symbol to ask for.
struct FunctionEntry {
  Library library;
  const char* name;
};

// The symbol's text is made from the same token that names the forwarding function, so the two
// cannot differ: avio_open becomes {kFormat, "avio_open"}.
const FunctionEntry kFunctions[kFunctionCount] = {
#define SMIRREL_FUNCTION_ENTRY(library, result, name, parameters, arguments) {library, #name},
    SMIRREL_FFMPEG_FUNCTIONS(SMIRREL_FUNCTION_ENTRY)
#undef SMIRREL_FUNCTION_ENTRY
};

// The addresses that the forwarding functions jump to, null until loaded. No lock guards this
// table or the two variables below, so the first LoadFfmpeg() has to finish before other threads
// call it or any function of the list.
void* gFunctions[kFunctionCount] = {};
bool gTried = false;
// Empty both before the first try and after a successful one; gTried tells the two apart.
std::optional<std::string> gError;

// Opens all four libraries before looking up any function, and stops at the first thing missing.
// It may then leave gFunctions filled in part, which LoadFfmpeg clears.
std::optional<std::string> Open() {
  void* handles[kLibraryCount] = {};
  for (int library = 0; library < kLibraryCount; library++) {
    // A bare soname makes dlopen search as the dynamic linker does, while a name with a slash is
    // opened as that very file.
    const std::string path = std::string(SMIRREL_FFMPEG_DIRECTORY).empty()
                                 ? kSonames[library]
                                 : std::string(SMIRREL_FFMPEG_DIRECTORY) + "/" + kSonames[library];
    // Never closed: the encoder's threads and its exit handlers may use
    // them until the process ends.
    handles[library] = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a
    // clip. RTLD_LOCAL keeps its symbols out of the global search, so they are looked up through
    // the handle below. dlerror() describes the latest failure, so it is read before any other
    // call of its kind.
    if (handles[library] == nullptr)
      return std::string("clips need FFmpeg's library ") + kSonames[library] +
             ", which cannot be loaded: " + dlerror();
  }
  for (int function = 0; function < kFunctionCount; function++) {
    const FunctionEntry& entry = kFunctions[function];
    // Asks the library that the list names for the function. dlsym on a handle also searches that
    // library's own dependencies.
    gFunctions[function] = dlsym(handles[entry.library], entry.name);
    // Null can be taken as absence, because a function that exists has an address.
    if (gFunctions[function] == nullptr)
      return std::string("FFmpeg's library ") + kSonames[entry.library] + " has no " + entry.name +
             ", which clips need";
  }
  return std::nullopt;
}

// Only reached after LoadFfmpeg() has succeeded: the encoder calls nothing
// of FFmpeg's before it has loaded the libraries.
[[noreturn]] void Unloaded(const char* name) {
  // The forwarding functions have many result types and no common way to report an error, so a
  // call made too early ends the process and names the function.
  std::fprintf(stderr, "smirrel-replay: %s called before FFmpeg's libraries were loaded\n", name);
  std::abort();
}

}  // namespace

// The first call does the work and later ones return the same answer, so callers such as
// ClipEncoder::Release can ask each time at little cost. A failure is remembered as well:
// libraries installed afterwards are found only by a new run.
std::optional<std::string> LoadFfmpeg() {
  if (!gTried) {
    gTried = true;
    gError = Open();
    // One missing function makes the whole load a failure. Clearing the addresses found before it
    // means that a call made in spite of the error stops in Unloaded and does not run on a partial
    // set.
    if (gError)
      for (void*& function : gFunctions) function = nullptr;
  }
  return gError;
}

}  // namespace replay

// Defines one function under FFmpeg's own name that passes its arguments to the loaded address.
// decltype takes the pointer's type from the header's declaration, so the call has the right
// signature. `arguments` brings its own parentheses and so forms the call, and C++ lets a void
// function return a void call, so one body serves all result types.
#define SMIRREL_FORWARD(library, result, name, parameters, arguments) \
  result name parameters {                                            \
    void* function = replay::gFunctions[replay::k_##name];            \
    if (function == nullptr) replay::Unloaded(#name);                 \
    return reinterpret_cast<decltype(&::name)>(function) arguments;   \
  }
extern "C" {
// Expands to the definitions, outside the namespace and with C linkage, so that calls written
// against FFmpeg's headers link to them. A further FFmpeg function needs only a new entry in the
// list, which also gives it its number and its lookup.
SMIRREL_FFMPEG_FUNCTIONS(SMIRREL_FORWARD)
}
#undef SMIRREL_FORWARD
