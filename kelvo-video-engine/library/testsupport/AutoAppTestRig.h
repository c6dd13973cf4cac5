#pragma once
// Test helpers for the auto-app pushing pipelines: scripted auto-app sources, a pipeline
// subclass that exposes its flags, a stamp recorder on a pad, and a trace capture that
// counts the lines a busy loop writes instead of keeping them.
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OruTrace.h"
#include <oru/race_annotations.h>
#include "cAutoAppCaptureAndStreamingPipeline.h"
#include "cCaptureAudioAppSrc.h"
#include "cCaptureAutoAppSrc.h"
#include "cCaptureVideoAutoAppSrc.h"
#include "cEncodingAudioAutoCfg.h"
#include "cEncodingVideoRawCfg.h"
#include "cRetryHandler.h"
#include "cStreamingCfgFactory.h"

namespace qarn::oru::testsupport {

// Answers `retrieveData` with fresh buffers of `bytes`, except where the script says.
class ScriptedBuffers {
 public:
  explicit ScriptedBuffers(gsize bytes) : mBytes(bytes) {}
  // Call k (counted from 1) answers null; 0 for never.
  void nullAtCall(int call) { mNullAt.store(call); }
  // From call k on, the source asks for a restart; 0 for never.
  void mustRestartFromCall(int call) { mMustRestartFrom.store(call); }
  int calls() const { return mCalls.load(); }

  GstBuffer* next(bool& mustRestart) {
    const int call = mCalls.fetch_add(1) + 1;
    const int restartFrom = mMustRestartFrom.load();
    if (restartFrom != 0 && call >= restartFrom) mustRestart = true;
    if (call == mNullAt.load()) return nullptr;
    return gst_buffer_new_allocate(nullptr, mBytes, nullptr);
  }

 private:
  gsize mBytes;
  std::atomic<int> mCalls{0};
  std::atomic<int> mNullAt{0};
  std::atomic<int> mMustRestartFrom{0};
};

// RGB 64x48 frames (9216 bytes).
class TestAutoVideoSrc : public cCaptureVideoAutoAppSrc {
 public:
  TestAutoVideoSrc(uint64_t numerator, uint64_t denominator) {
    setVideoFormat("RGB");
    setResolution(64, 48);
    setFramerate(numerator, denominator);
  }
  GstBuffer* retrieveData() override { return script.next(mMustRestart); }
  ScriptedBuffers script{64 * 48 * 3};
};

// Stereo S16LE blocks of 1024 samples (4096 bytes).
class TestAutoAudioSrc : public cCaptureAudioAppSrc, public cCaptureAutoAppSrc {
 public:
  explicit TestAutoAudioSrc(unsigned int rate) {
    setNbChannels(2);
    setFormat("S16LE");
    setSampleRate(rate);
  }
  GstBuffer* retrieveData() override { return script.next(mMustRestart); }
  ScriptedBuffers script{1024 * 2 * 2};
};

class TestAutoAppPipeline : public cAutoAppCaptureAndStreamingPipeline {
 public:
  ~TestAutoAppPipeline() override { endControlLoop(); }
  GstElement* element() { return mPipeline.load(); }
  bool pipelineMustRestart() { return mMustRestart.load(); }
  int32_t videoDataWanted() { return mVideoDataWanted.load(); }
  int32_t audioDataWanted() { return mAudioDataWanted.load(); }
  int32_t videoPushing() { return mVideoPushing.load(); }
  int32_t audioPushing() { return mAudioPushing.load(); }
  int32_t terminationStatus() { return mTerminationStatus.load(); }
  void useVideoCaptureRetryHandler(std::shared_ptr<cRetryHandler> handler) {
    mVideoCaptureRetryHandler = std::move(handler);
  }
};

// The pipeline of the tests: auto-app video (raw) and audio ("auto" encoding) into the
// given destination (a discarding sink by default).
struct AutoAppRig {
  std::shared_ptr<TestAutoVideoSrc> video;
  std::shared_ptr<TestAutoAudioSrc> audio;
  std::unique_ptr<TestAutoAppPipeline> pipeline;
};

inline AutoAppRig makeAutoAppRig(bool withVideo, bool withAudio, uint64_t numerator = 30000,
                                 uint64_t denominator = 1001, unsigned int rate = 48000,
                                 const std::string& url = "udp://x") {
  AutoAppRig rig;
  rig.pipeline = std::make_unique<TestAutoAppPipeline>();
  if (withVideo) {
    rig.video = std::make_shared<TestAutoVideoSrc>(numerator, denominator);
    rig.pipeline->addVideoCaptureCfg(rig.video);
    rig.pipeline->addVideoEncodingCfg(std::make_shared<cEncodingVideoRawCfg>());
  }
  if (withAudio) {
    rig.audio = std::make_shared<TestAutoAudioSrc>(rate);
    rig.pipeline->addAudioCaptureCfg(rig.audio);
    rig.pipeline->addAudioEncodingCfg(std::make_shared<cEncodingAudioAutoCfg>());
  }
  cStreamingCfgFactory factory;
  rig.pipeline->addStreamingCfg(factory.create(url));
  return rig;
}

// Records the time stamps and arrival times of the buffers crossing a pad.
class StampRecorder {
 public:
  struct Stamp {
    GstClockTime pts;
    GstClockTime duration;
    std::chrono::steady_clock::time_point arrival;
  };

  // Watches the source pad of `element` (not owned; must outlive the recorder's use).
  void attach(GstElement* element, const char* padName = "src") {
    // Taken once here, so that the streaming threads (made inside GLib, unseen by the
    // thread sanitizer) see the recorder as constructed through the lock.
    std::lock_guard<std::mutex> lock(mMutex);
    GstPad* pad = gst_element_get_static_pad(element, padName);
    mPad = pad;
    mProbe = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StampRecorder::onBuffer, this, nullptr);
  }
  void detach() {
    if (mPad == nullptr) return;
    gst_pad_remove_probe(mPad, mProbe);
    gst_object_unref(mPad);
    mPad = nullptr;
  }
  ~StampRecorder() { detach(); }

  std::vector<Stamp> stamps() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStamps;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStamps.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mStamps.clear();
  }

 private:
  static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<StampRecorder*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    ORU_TSAN_ACQUIRE(buffer);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mStamps.push_back({GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), std::chrono::steady_clock::now()});
    ORU_TSAN_RELEASE(buffer);
    return GST_PAD_PROBE_OK;
  }

  mutable std::mutex mMutex;
  std::vector<Stamp> mStamps;
  GstPad* mPad = nullptr;
  gulong mProbe = 0;
};

// Captures the trace and diagnostic lines while it lives; lines ending with one of the
// `counted` texts are only counted (a polling loop writes them thousands of times).
class CountingSinkCapture {
 public:
  explicit CountingSinkCapture(std::vector<std::string> counted = {"pipeline is not ready to capture video frame",
                                                                   "pipeline is not ready to capture audio frame"})
      : mCounted(std::move(counted)) {
    setSinkCaptureHook([this](eOruSink sink, const std::string& line) { onLine(sink, line); });
  }
  ~CountingSinkCapture() { setSinkCaptureHook(nullptr); }
  CountingSinkCapture(const CountingSinkCapture&) = delete;
  CountingSinkCapture& operator=(const CountingSinkCapture&) = delete;

  // Lines ending with `text`: counted ones by their count, kept ones by search.
  long countEndingWith(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto counted = mCounts.find(text);
    if (counted != mCounts.end()) return counted->second;
    long count = 0;
    for (const auto& line : mLines) {
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++count;
    }
    return count;
  }
  std::vector<std::string> diagnostics() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDiagnostics;
  }
  std::vector<std::string> traces() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
    mDiagnostics.clear();
    mCounts.clear();
  }

 private:
  void onLine(eOruSink sink, const std::string& line) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (sink == eOruSink::Diagnostic) {
      mDiagnostics.push_back(line);
      return;
    }
    for (const auto& text : mCounted) {
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
        ++mCounts[text];
        return;
      }
    }
    mLines.push_back(line);
  }

  std::vector<std::string> mCounted;
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
  std::vector<std::string> mDiagnostics;
  std::map<std::string, long> mCounts;
};

}  // namespace qarn::oru::testsupport
