// Per-frame costs of window capture at 1920x1080: the framework stand-in's BGRA
// conversion into a CoreVideo-laid-out pixel buffer, and the glue's copy of that buffer
// into the GStreamer layout (with the 10-bit shift), for every pixel format.
#include <chrono>
#include <cstdio>
#include <vector>

#include "OruScreenCaptureKitInternal.h"

using namespace sckshim;

int main() {
  const size_t w = 1920, h = 1080;
  const int iterations = 60;
  std::vector<uint8_t> bgra(w * h * 4);
  // Varies the input cheaply: the value wraps at 256, and the i / 4096 term shifts the pattern by
  // one every 4096 bytes. Index 0 gives 0 and index 4096 gives 1, since 4096 * 31 is a multiple of
  // 256.
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 31 + i / 4096);
  const struct {
    const char* name;
    uint32_t fourcc;
  } formats[] = {{"BGRA", fourcc('B', 'G', 'R', 'A')}, {"420f", fourcc('4', '2', '0', 'f')},
                 {"422f", fourcc('4', '2', '2', 'f')}, {"444f", fourcc('4', '4', '4', 'f')},
                 {"xf20", fourcc('x', 'f', '2', '0')}, {"xf22", fourcc('x', 'f', '2', '2')},
                 {"xf44", fourcc('x', 'f', '4', '4')}};
  std::printf("%-6s %14s %14s %12s\n", "format", "convert ms", "glue copy ms", "out bytes");
  for (const auto& f : formats) {
    // Sample, pixel buffer and delegate are made once per format and reused for its 60 passes, so
    // creating them is not part of either time.
    auto sample = std::make_shared<CMSampleBuffer>();
    sample->imageBuffer = CVPixelBufferCreate(w, h, f.fourcc);
    auto delegate = ScreenCaptureDelegate::initForVideo();
    using Clock = std::chrono::steady_clock;
    Clock::duration convert{}, copy{};
    for (int i = 0; i < iterations; ++i) {
      auto t0 = Clock::now();
      ConvertBgraInto(bgra.data(), w, h, *sample->imageBuffer);
      auto t1 = Clock::now();
      // A refused copy ends the whole run with status 1, so the formats after it print no row.
      if (!delegate->ProcessNewVideoUpdateBuffer(sample)) {
        std::fprintf(stderr, "copy failed for %s\n", f.name);
        return 1;
      }
      auto t2 = Clock::now();
      convert += t1 - t0;
      copy += t2 - t1;
    }
    // Turns a summed duration into the mean milliseconds per frame.
    auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / iterations; };
    std::printf("%-6s %14.3f %14.3f %12llu\n", f.name, ms(convert), ms(copy),
                static_cast<unsigned long long>(delegate->getCurrentVideoSegmentReference()->size));
  }
  return 0;
}
