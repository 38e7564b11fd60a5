// Clips from smirrel-replay, decoded again with FFmpeg's libraries: their
// size, frame count and length, how close their pictures are to the raw
// frames, and that no run, however it ends, leaves a partial file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// 90 frames: presses, a drag and a burst of colour changes.
constexpr char kClipScript[] =
    "move 60 60\n"
    "down 60 60\n"
    "frames 20\n"
    "move 160 100\n"
    "frames 20\n"
    "up\n"
    "move 250 150\n"
    "down 250 150\n"
    "frames 25\n"
    "up\n"
    "down 100 150\n"
    "frames 25\n"
    "up\n";
constexpr int kClipFrames = 90;

// What a clip decodes to.
struct Decoded {
  int width = 0;
  int height = 0;
  int frames = 0;
  double seconds = 0;                          // the container's length
  std::vector<std::vector<uint8_t>> pictures;  // BGRA of the frames asked for
};

// A GIF's global palette, from its header, as 0xRRGGBB entries.
std::vector<uint32_t> GifGlobalPalette(const std::string& bytes) {
  std::vector<uint32_t> palette;
  if (bytes.size() < 13 || bytes.compare(0, 6, "GIF89a") != 0) return palette;
  const uint8_t flags = static_cast<uint8_t>(bytes[10]);
  if (!(flags & 0x80)) return palette;
  const size_t entries = size_t{2} << (flags & 7);
  if (bytes.size() < 13 + 3 * entries) return palette;
  for (size_t i = 0; i < entries; i++) {
    const auto* rgb = reinterpret_cast<const uint8_t*>(bytes.data()) + 13 + 3 * i;
    palette.push_back(uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
  }
  return palette;
}

// Decodes `path`, keeping the frames numbered in `keep` (from 0) as BGRA.
std::optional<Decoded> Decode(const std::string& path, const std::vector<int>& keep) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  Decoded out;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* convert = nullptr;
  bool ok = false;
  do {
    if (avformat_find_stream_info(format, nullptr) < 0) break;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) break;
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    codec = avcodec_alloc_context3(decoder);
    if (decoder == nullptr || codec == nullptr ||
        avcodec_parameters_to_context(codec, parameters) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0)
      break;
    out.width = parameters->width;
    out.height = parameters->height;
    out.seconds = format->duration / double(AV_TIME_BASE);
    auto take = [&] {
      while (avcodec_receive_frame(codec, frame) == 0) {
        if (std::find(keep.begin(), keep.end(), out.frames) != keep.end()) {
          convert = sws_getCachedContext(convert, frame->width, frame->height,
                                         AVPixelFormat(frame->format), frame->width, frame->height,
                                         AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
          std::vector<uint8_t> picture(size_t{4} * frame->width * frame->height);
          uint8_t* planes[1] = {picture.data()};
          const int strides[1] = {4 * frame->width};
          sws_scale(convert, frame->data, frame->linesize, 0, frame->height, planes, strides);
          out.pictures.push_back(std::move(picture));
        }
        out.frames++;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      take();
    }
    avcodec_send_packet(codec, nullptr);
    take();
    ok = true;
  } while (false);
  sws_freeContext(convert);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  if (!ok) return std::nullopt;
  return out;
}

// Peak signal to noise ratio of the colour channels, in dB.
double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels * 4; i++) {
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  const double mse = sum / (pixels * 3.0);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class ReplayClip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fScratch.Path().empty());
    fWork = fScratch.Path() + "/work";
    fs::create_directory(fWork);
    std::ofstream(fWork + "/s") << kClipScript;
  }

  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), SMIRREL_REPLAY);
    ProcessSetup setup;
    setup.directory = fWork;
    return RunProcess(args, fScratch.Path(), setup);
  }

  std::string Work(const std::string& name) const { return fWork + "/" + name; }

  ScratchDirectory fScratch;
  std::string fWork;
};

TEST_F(ReplayClip, ClipsDecodeToTheirSizeFrameCountAndLength) {
  struct Case {
    std::vector<std::string> options;
    int width, height, frames;
    double seconds;
    bool noted;  // the length differs from the session's, which is said
  };
  const double session = kClipFrames / 60.0;
  const Case cases[] = {
      // Each format at the session's pace; a GIF takes every second frame.
      {{"--video", "c.mp4"}, 320, 200, kClipFrames, session, false},
      {{"--video", "c.webm"}, 320, 200, kClipFrames, session, false},
      {{"--video", "c.gif"}, 320, 200, kClipFrames / 2, session, false},
      // One of the two given, the other keeps the pace, or comes nearest.
      {{"--video", "c.gif", "--fps", "20"}, 320, 200, 30, session, false},
      {{"--video", "c.mp4", "--every", "3"}, 320, 200, 30, session, false},
      {{"--video", "c.gif", "--every", "1"}, 320, 200, kClipFrames, kClipFrames / 50.0, true},
      {{"--video", "c.webm", "--fps", "25"}, 320, 200, 45, 45 / 25.0, true},
      // Both given: as asked.
      {{"--video", "C.MP4", "--scale", "3", "--every", "2", "--fps", "30"},
       960,
       600,
       45,
       session,
       false},
      {{"--video", "c.webm", "--scale", "2", "--fps", "24", "--every", "1"},
       640,
       400,
       kClipFrames,
       kClipFrames / 24.0,
       true},
      {{"--video", "c.gif", "--scale", "2", "--every", "4", "--fps", "15"},
       640,
       400,
       22,
       22 / 15.0,
       false},
      // Trimmed: frames 31 to 76, 61 to the end, 1 to 12.
      {{"--video", "c.mp4", "--from", "30", "--to", "76"}, 320, 200, 46, 46 / 60.0, false},
      {{"--video", "c.gif", "--from", "0.5s", "--to", "76"}, 320, 200, 23, 46 / 60.0, false},
      {{"--video", "c.webm", "--from", "1s"}, 320, 200, 30, 0.5, false},
      {{"--video", "c.mp4", "--to", "0.2s"}, 320, 200, 12, 0.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.push_back("s");
    const ProcessResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = Work(c.options[1]);
    const auto decoded = Decode(path, {});
    ASSERT_TRUE(decoded) << "cannot decode " << path;
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->frames, c.frames);
    // A GIF counts in hundredths of a second.
    EXPECT_NEAR(decoded->seconds, c.seconds, c.options[1].ends_with(".gif") ? 0.0051 : 0.0005);
    EXPECT_EQ(r.err.find("smirrel-replay: note: ") != std::string::npos, c.noted) << r.err;
    fs::remove(path);
    EXPECT_EQ(TreeOf(fWork), std::vector<std::string>{"s"});
  }
}

// A GIF replays its script twice (once for the palette): a script on
// standard input gives the same clip as the same script in a file.
TEST_F(ReplayClip, AGifFromStandardInputEqualsOneFromAFile) {
  ASSERT_EQ(Run({"--video", "file.gif", "s"}).status, 0);
  ProcessSetup setup;
  setup.directory = fWork;
  setup.stdinPath = Work("s");
  const ProcessResult piped =
      RunProcess({SMIRREL_REPLAY, "--video", "stdin.gif", "-"}, fScratch.Path(), setup);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(ReadWholeFile(Work("stdin.gif")), ReadWholeFile(Work("file.gif")));
}

// The clip's pictures against the raw frames of the same script.
TEST_F(ReplayClip, PicturesAreCloseToTheRawFrames) {
  ASSERT_EQ(Run({"--raw", "r", "s"}).status, 0);
  const std::string raw = ReadWholeFile(Work("r"));
  ASSERT_EQ(raw.size(), kFrameBytes * kClipFrames);
  auto rawFrame = [&](int n) {
    return reinterpret_cast<const uint8_t*>(raw.data()) + kFrameBytes * n;
  };

  const std::vector<int> frames = {0, 30, 60, kClipFrames - 1};
  for (const char* name : {"c.mp4", "c.webm"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run({"--video", name, "s"}).status, 0);
    const auto decoded = Decode(Work(name), frames);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->pictures.size(), frames.size());
    const double least = std::string(name) == "c.mp4" ? 35 : 32;
    for (size_t i = 0; i < frames.size(); i++)
      EXPECT_GE(Psnr(decoded->pictures[i].data(), rawFrame(frames[i]), kWidth * kHeight), least)
          << "frame " << frames[i];
  }

  // A trimmed clip starts with the first frame of its range and ends with
  // its last: each picture nearer to its frame than to the frames beside
  // it, which differ from it by a step of the particles.
  ASSERT_EQ(Run({"--video", "trim.mp4", "--from", "30", "--to", "76", "s"}).status, 0);
  const auto trimmed = Decode(Work("trim.mp4"), {0, 45});
  ASSERT_TRUE(trimmed && trimmed->pictures.size() == 2);
  for (const auto& [picture, frame] : {std::pair{0, 30}, std::pair{1, 75}}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const uint8_t* pixels = trimmed->pictures[picture].data();
    const double own = Psnr(pixels, rawFrame(frame), kWidth * kHeight);
    EXPECT_GE(own, 35);
    EXPECT_GT(own, Psnr(pixels, rawFrame(frame - 1), kWidth * kHeight));
    EXPECT_GT(own, Psnr(pixels, rawFrame(frame + 1), kWidth * kHeight));
  }

  // Scaled clips are the same pictures with square pixels.
  ASSERT_EQ(Run({"--video", "big.mp4", "--scale", "2", "s"}).status, 0);
  const auto big = Decode(Work("big.mp4"), {60});
  ASSERT_TRUE(big && big->pictures.size() == 1);
  std::vector<uint8_t> enlarged(kFrameBytes * 4);
  for (int y = 0; y < 2 * kHeight; y++)
    for (int x = 0; x < 2 * kWidth; x++)
      std::memcpy(&enlarged[(size_t(y) * 2 * kWidth + x) * 4],
                  rawFrame(60) + (size_t(y / 2) * kWidth + x / 2) * 4, 4);
  EXPECT_GE(Psnr(big->pictures[0].data(), enlarged.data(), 4 * kWidth * kHeight), 35);

  // A GIF's pictures are its palette's colours, dithered: as close to the
  // frame as its nearest colours are, give or take the dither. Its frames
  // are the session's second, fourth, ...
  ASSERT_EQ(Run({"--video", "c.gif", "s"}).status, 0);
  const auto gif = Decode(Work("c.gif"), {0, 30});
  ASSERT_TRUE(gif && gif->pictures.size() == 2);
  const std::vector<uint32_t> palette = GifGlobalPalette(ReadWholeFile(Work("c.gif")));
  ASSERT_EQ(palette.size(), 256u);
  for (size_t i = 0; i < 2; i++) {
    const uint8_t* picture = gif->pictures[i].data();
    const uint8_t* frame = rawFrame(i == 0 ? 1 : 61);
    double nearestError = 0, error = 0;
    for (size_t p = 0; p < size_t{kWidth} * kHeight; p++) {
      int best = 1 << 30;
      bool inPalette = false;
      for (uint32_t entry : palette) {
        const int r = (entry >> 16) & 0xff, g = (entry >> 8) & 0xff, b = entry & 0xff;
        const int dr = r - frame[4 * p + 2], dg = g - frame[4 * p + 1], db = b - frame[4 * p];
        best = std::min(best, dr * dr + dg * dg + db * db);
        inPalette = inPalette ||
                    (r == picture[4 * p + 2] && g == picture[4 * p + 1] && b == picture[4 * p]);
      }
      ASSERT_TRUE(inPalette) << "pixel " << p << " is not a palette colour";
      nearestError += best;
      for (int c = 0; c < 3; c++) {
        const double d = double(picture[4 * p + c]) - frame[4 * p + c];
        error += d * d;
      }
    }
    // The dither moves each channel by up to 10 levels: at most 3 x 100
    // more per pixel than the nearest colour's error, 3 x 33 on average.
    const double pixels = kWidth * kHeight;
    EXPECT_LE(error / pixels, 2 * nearestError / pixels + 3 * 33.0) << "frame " << i;
    // True black stays black: no grey box where the window is dark.
    int black = 0;
    for (size_t p = 0; p < size_t{kWidth} * kHeight; p++) {
      if ((frame[4 * p] | frame[4 * p + 1] | frame[4 * p + 2]) != 0) continue;
      black++;
      ASSERT_EQ(picture[4 * p] | picture[4 * p + 1] | picture[4 * p + 2], 0)
          << "black pixel " << p << " of frame " << i << " is not black in the GIF";
    }
    EXPECT_GT(black, 1000) << "frame " << i;
  }

  // A scaled GIF is the same picture with bigger pixels, dither and all.
  ASSERT_EQ(Run({"--video", "big.gif", "--scale", "2", "s"}).status, 0);
  const auto bigGif = Decode(Work("big.gif"), {30});
  ASSERT_TRUE(bigGif && bigGif->pictures.size() == 1);
  for (int y = 0; y < 2 * kHeight; y++)
    for (int x = 0; x < 2 * kWidth; x++)
      ASSERT_EQ(std::memcmp(&bigGif->pictures[0][(size_t(y) * 2 * kWidth + x) * 4],
                            &gif->pictures[1][(size_t(y / 2) * kWidth + x / 2) * 4], 3),
                0)
          << "at (" << x << ", " << y << ")";
}

// Starts the tool in `directory` with `limitBytes` as its file size limit
// (0 for none); standard streams to /dev/null but standard error.
pid_t Start(const std::vector<std::string>& args, const std::string& directory,
            const std::string& errPath, rlim_t limitBytes = 0, ProcessSetup setup = {}) {
  std::vector<std::string> all{SMIRREL_REPLAY};
  all.insert(all.end(), args.begin(), args.end());
  setup.directory = directory;
  setup.fileSizeLimit = limitBytes;
  return StartProcess(all, setup, -1, "/dev/null", O_WRONLY, errPath);
}

// The bytes written so far under a partial name in `dir`, frames folders
// counted by their files.
uintmax_t PartialProgress(const fs::path& dir) {
  uintmax_t written = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (entry.path().filename().string().find(".partial-") == std::string::npos) continue;
    if (entry.is_directory(ignored)) {
      for (const auto& frame : fs::directory_iterator(entry.path(), ignored))
        written += 100'000 * (frame.path().extension() == ".png");
    } else {
      written += entry.file_size(ignored);
    }
  }
  return written;
}

// Waits, within a generous bound, until a run in `dir` has written
// something.
::testing::AssertionResult WroteSomething(const fs::path& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (PartialProgress(dir) < 64'000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (PartialProgress(dir) >= 64'000) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the run wrote nothing in time";
}

TEST_F(ReplayClip, AnInterruptedRunLeavesNoPartialFile) {
  // Long enough that every output is still being written when the signal
  // comes.
  std::ofstream(Work("long")) << "down 100 100\nmove 200 50\nframes 5000000\n";
  // A GIF's first replay, which makes the palette, writes nothing.
  std::ofstream(Work("gif")) << "down 100 100\nmove 200 50\nframes 400\nup\nframes 2600\n";
  struct Output {
    std::vector<std::string> args;
  };
  const Output outputs[] = {
      {{"--raw", "o.raw", "long"}},
      {{"--png", "o.png", "--video", "o.mp4", "--large", "long"}},
      {{"--video", "o.webm", "--large", "long"}},
      {{"--frames-png", "frames", "long"}},
      {{"--video", "o.gif", "gif"}},
  };
  const std::vector<std::string> before = TreeOf(fWork);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Output& output : outputs) {
      SCOPED_TRACE(::testing::PrintToString(output.args) + " " + strsignal(signal));
      const pid_t pid = Start(output.args, fWork, fScratch / "err");
      ASSERT_GT(pid, 0);
      EXPECT_TRUE(WroteSomething(fWork));
      kill(pid, signal);
      EXPECT_EQ(AwaitExit(pid), 128 + signal) << ReadWholeFile(fScratch / "err");
      EXPECT_EQ(TreeOf(fWork), before);
    }
  }
}

// Every other signal whose default is to end a program cleans up as those
// do and then ends the tool by itself, the processor time limit's SIGXCPU
// (ulimit -t) too; one ignored when the tool starts (nohup) stays ignored.
// (The signals of a crash belong to the sanitizers in those builds.)
TEST_F(ReplayClip, EverySignalThatEndsARunLeavesNoPartialFile) {
  std::ofstream(Work("long")) << "down 100 100\nmove 200 50\nframes 5000000\n";
  const std::vector<std::string> every = {"--raw",  "o.raw",   "--png",        "o.png",  "--video",
                                          "o.webm", "--large", "--frames-png", "frames", "long"};
  const std::vector<std::string> before = TreeOf(fWork);
  for (const int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
                           SIGPWR, SIGABRT, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = Start(every, fWork, fScratch / "err");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WroteSomething(fWork));
    kill(pid, signal);
    EXPECT_EQ(AwaitExit(pid), 128 + signal) << ReadWholeFile(fScratch / "err");
    EXPECT_EQ(TreeOf(fWork), before);
  }
  {
    SCOPED_TRACE("a second of processor time at most");
    ProcessSetup setup;
    setup.cpuSeconds = 1;
    const pid_t pid = Start(every, fWork, fScratch / "err", 0, setup);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AwaitExit(pid), 128 + SIGXCPU) << ReadWholeFile(fScratch / "err");
    EXPECT_EQ(TreeOf(fWork), before);
  }
  {
    SCOPED_TRACE("SIGHUP ignored");
    std::ofstream(Work("short")) << "down 100 100\nmove 200 50\nframes 3000\n";
    ProcessSetup setup;
    setup.ignoredSignal = SIGHUP;
    const pid_t pid = Start({"--frames-png", "frames", "--every", "100", "short"}, fWork,
                            fScratch / "err", 0, setup);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WroteSomething(fWork));
    kill(pid, SIGHUP);
    EXPECT_EQ(AwaitExit(pid), 0) << ReadWholeFile(fScratch / "err");
    EXPECT_TRUE(fs::exists(Work("frames/frame-003000.png")));
  }
}

TEST_F(ReplayClip, AFileSizeLimitFailsTheRunAndLeavesNoPartialFile) {
  std::ofstream(Work("long")) << "down 100 100\nmove 200 50\nframes 3000\n";
  const std::vector<std::string> before = TreeOf(fWork);
  // Frames are small files, each under the limit; these outputs are not.
  for (const char* output : {"--raw", "--video"}) {
    SCOPED_TRACE(output);
    const std::string name = std::string(output) == "--video" ? "o.mp4" : "o";
    const pid_t pid = Start({output, name, "long"}, fWork, fScratch / "err", 256 * 1024);
    ASSERT_GT(pid, 0);
    const int status = AwaitExit(pid);
    const std::string err = ReadWholeFile(fScratch / "err");
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("smirrel-replay: cannot write " + name + ": " + std::strerror(EFBIG)),
              std::string::npos)
        << err;
    EXPECT_EQ(TreeOf(fWork), before);
  }
}

}  // namespace

// The session of a 28-character link, a day of frames held down, the
// longest session there is: its clip, enlarged, is refused before anything
// is written, saying what it would cost, unless --large says to go on.
TEST_F(ReplayClip, AClipOfAnEnormousSessionAsksForLarge) {
  const std::string link = "#v1.DYpR8KL0AygYMDkAAEAeC-BF";
  const std::vector<std::string> before = TreeOf(fWork);
  for (const char* clip : {"o.mp4", "o.webm", "o.gif"}) {
    for (const char* scale : {"2", "8"}) {
      SCOPED_TRACE(std::string(clip) + " scale " + scale);
      const ProcessResult r = Run({"--video", clip, "--scale", scale, link});
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(r.out.empty()) << r.out;
      const std::string frames = std::string(clip) == "o.gif" ? "2592000" : "5184000";
      EXPECT_EQ(r.err.rfind(
                    "smirrel-replay: the clip of link would take " + frames + " frames, about ", 0),
                0u)
          << r.err;
      EXPECT_TRUE(r.err.ends_with("; give --large to make it all the same\n")) << r.err;
      EXPECT_EQ(TreeOf(fWork), before);
    }
  }
  // Told to go on, it does, until it is stopped.
  const pid_t pid = Start({"--video", "o.mp4", "--large", link}, fWork, fScratch.Path() + "/err");
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (PartialProgress(fWork) < 64'000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(PartialProgress(fWork), 64'000u) << "the clip wrote nothing in time";
  kill(pid, SIGINT);
  EXPECT_EQ(AwaitExit(pid), 128 + SIGINT) << ReadWholeFile(fScratch.Path() + "/err");
  EXPECT_EQ(TreeOf(fWork), before);
}
