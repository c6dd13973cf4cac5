// Cost of writing one whole playback description from its settings objects (done once
// per pipeline build, never per frame).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cCaptureAudioAppSrc.h"
#include "cCaptureVideoAppSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cStreamingCfgFactory.h"

using namespace qarn::oru;
using Clock = std::chrono::steady_clock;

// The settings objects are made once, outside the clock, so the figure covers turning them into
// text plus creating the streaming part, not constructing the sources and encoders.
TEST(SettingsDescriptionBench, PlaybackToSrt) {
  cCaptureVideoAppSrc videoSource;
  cEncodingVideoH264Cfg videoEncoding;
  cCaptureAudioAppSrc audioSource;
  cEncodingAudioAacCfg audioEncoding;
  audioEncoding.setForceSampleRate(true);
  cStreamingCfgFactory factory;
  constexpr int kBuilds = 20000;
  size_t length = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kBuilds; ++i) {
    // The streaming object is created anew in each pass, which is what puts URL parsing into the
    // measured cost.
    auto streaming = factory.create("srt://127.0.0.1:9000?streamid=#!::r=live/key,m=publish");
    const std::string description = videoSource.build() + " ! " + videoEncoding.build() + " ! " +
                                    streaming->buildVideo() + " " + audioSource.build() + " ! " +
                                    audioEncoding.build() + " ! " + streaming->buildAudio();
    // The length leaves the loop to be printed and checked, which gives each built string a use
    // and catches a description that comes out empty.
    length = description.size();
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBuilds;
  std::printf("playback-to-SRT description (%zu characters, URL parsed each time): %.2f us per build\n", length, us);
  EXPECT_GT(length, 0u);
}
