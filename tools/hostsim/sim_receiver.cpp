// The host simulator's SRT receiver: listens on 127.0.0.1:P (keeping the listener open
// across callers), decodes what arrives and, after the given seconds or on SIGTERM/SIGINT,
// prints what it received as one JSON line.
//
//   sim_receiver --srt-listen 127.0.0.1:P [--seconds S]
//
// Standard output: {"ready":P} once the listener is open, then the figures. Exit status 0
// after the figures, 2 for bad arguments, 1 when the listener cannot be opened.
#include <gst/gst.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "MediaReceiver.h"

namespace {

int usage(const char* message) {
  std::fprintf(stderr, "sim_receiver: %s\nusage: sim_receiver --srt-listen 127.0.0.1:PORT [--seconds S]\n", message);
  return 2;
}

// A whole decimal number in [low, high], or -1.
long parseNumber(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return -1;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  long seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage(("missing value after " + flag).c_str());
    const char* value = argv[++i];
    if (flag == "--srt-listen") {
      const std::string address = value;
      const std::string prefix = "127.0.0.1:";
      if (address.rfind(prefix, 0) != 0) return usage("the listener address must be 127.0.0.1:PORT");
      port = static_cast<int>(parseNumber(address.c_str() + prefix.size(), 1, 65535));
      if (port < 0) return usage("invalid port");
    } else if (flag == "--seconds") {
      seconds = parseNumber(value, 0, 24 * 3600);
      if (seconds < 0) return usage("invalid number of seconds");
    } else {
      return usage(("unknown flag " + flag).c_str());
    }
  }
  if (port < 0) return usage("--srt-listen is required");

  // The signals are taken by sigtimedwait below: blocked before any thread exists, so that
  // every GStreamer thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  gst_init(nullptr, nullptr);
  oru::test::MediaReceiver receiver(oru::test::MediaReceiver::srtListener(port, true));
  std::string error;
  if (!receiver.start(&error)) {
    std::fprintf(stderr, "sim_receiver: cannot listen on 127.0.0.1:%d: %s\n", port, error.c_str());
    return 1;
  }
  std::printf("%s\n", nlohmann::json{{"ready", port}}.dump().c_str());
  std::fflush(stdout);

  timespec limit{static_cast<time_t>(seconds), 0};
  while (sigtimedwait(&stopSignals, nullptr, &limit) < 0 && errno == EINTR) {
  }
  const std::string failure = receiver.error();
  receiver.stop();

  const auto video = receiver.video();
  const auto pictures = receiver.pictures();
  const auto sound = receiver.sound();
  const auto callers = receiver.callers();
  const nlohmann::json figures = {
      {"videoFrames", video.decodedBuffers},
      {"videoCaps", video.encodedCaps},
      {"width", pictures.width},
      {"height", pictures.height},
      {"lumaLevels", pictures.lumaLevels},
      {"audioCaps", receiver.audio().encodedCaps},
      {"audioSamples", sound.samples},
      {"audioChannels", sound.channels},
      {"audioRate", sound.rate},
      {"audioRms", sound.rms},
      {"toneHz", sound.toneHz},
      {"connections", callers.connections},
      {"streamIds", callers.streamIds},
      {"error", failure},
  };
  std::printf("%s\n", figures.dump().c_str());
  std::fflush(stdout);
  return 0;
}
