/*
 * Fetches a single buffer from a pipeline that ends in an app sink. The build looks up the sink; a
 * request then connects a signal handler, starts the pipeline if needed and polls an atomic flag
 * that the handler sets. Once the flag is up, the sample is pulled and its buffer handed out with
 * a reference of its own. The raw variant copies the bytes into a string and releases that buffer.
 */
#include "cAutoAppCaptureAndAppStreamingPipeline.h"

#include <chrono>
#include <thread>

namespace qarn::oru {

cAutoAppCaptureAndAppStreamingPipeline::cAutoAppCaptureAndAppStreamingPipeline() = default;

// Ends the control loop before dropping the sink reference it might still need.
cAutoAppCaptureAndAppStreamingPipeline::~cAutoAppCaptureAndAppStreamingPipeline() {
  endControlLoop();
  if (mAppSink) gst_object_unref(mAppSink);
}

bool cAutoAppCaptureAndAppStreamingPipeline::build() {
  const bool built = cAutoAppCaptureAndStreamingPipeline::build();
  if (built && mStreamingCfg && mStreamingCfg->isAppSink()) buildAppSink();
  return built;
}

// Releases the sink of an earlier build first. If none is found, mAppSink is null and sample
// requests return null at once.
bool cAutoAppCaptureAndAppStreamingPipeline::buildAppSink() {
  if (mAppSink) gst_object_unref(mAppSink);
  GstElement* pipeline = mPipeline.load();
  mAppSink = pipeline && GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), "streaming-out-element")
                                              : nullptr;
  return true;
}

// Called by the sink while the requesting thread polls, so it only sets the flag; the pull itself
// is left to the requester.
GstFlowReturn cAutoAppCaptureAndAppStreamingPipeline::newSampleCallback(GstElement*, std::atomic<bool>* received) {
  received->store(true);
  return GST_FLOW_OK;
}

GstBuffer* cAutoAppCaptureAndAppStreamingPipeline::getAppSinkSample(bool stopAfter, int timeoutMs) {
  if (!mStreamingCfg || !mStreamingCfg->isAppSink() || !mAppSink) return nullptr;
  // Cleared before the handler is connected, so a sample reported to an earlier request cannot
  // count for this one.
  mSampleReceived.store(false);
  const gulong handler = g_signal_connect(mAppSink, "new-sample", G_CALLBACK(&newSampleCallback), &mSampleReceived);
  // A control loop already running (a start still on its way to PLAYING) is not started
  // a second time.
  if (mPlaying.load() == 0 && !isControlLoopRunning()) start();
  const auto t0 = std::chrono::steady_clock::now();
  if (!mSampleReceived.load() && timeoutMs >= 100) {
    // Whole-number division: 2000 gives 100 sleeps of 20 ms, while 250 gives 2 ms each and so
    // about 200 ms in total. The flag is checked between sleeps, so an early sample ends the wait.
    const int step = timeoutMs / 100;
    for (int i = 0; i < 100 && !mSampleReceived.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
  const bool arrived = mSampleReceived.load();
  GstBuffer* result = nullptr;
  if (!arrived) {
    trace("Impossible to retreive snapshot");
    if (stopAfter) stop();
  } else {
    GstSample* sample = nullptr;
    g_signal_emit_by_name(mAppSink, "pull-sample", &sample);
    if (sample) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (buffer) {
        // stopAfter stops the pipeline even if it was running before the request. The sample still
        // holds the buffer across the stop.
        if (stopAfter) stop();
        // The buffer belongs to the sample, which is released just below; the extra reference
        // keeps it alive for the caller.
        result = gst_buffer_ref(buffer);
      }
      gst_sample_unref(sample);
    }
  }
  // The handler exists only for the length of one request, otherwise repeated requests would pile
  // up connections.
  g_signal_handler_disconnect(mAppSink, handler);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  if (arrived) {
    trace("Get Preview - Retreived preview after : [" + std::to_string(ms) + "] ms");
  } else {
    trace("Fail to retreive window preview after : [" + std::to_string(ms) + "] ms");
  }
  return result;
}

std::string cAutoAppCaptureAndAppStreamingPipeline::getAppSinkSampleRaw(unsigned long& size, bool base64) {
  GstBuffer* buffer = getAppSinkSample(true, 2000);
  if (!buffer) return std::string();
  std::string result;
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    // Counts the raw bytes even when the result is Base64: 3 bytes give size 3 and a string of 4
    // characters.
    size = map.size;
    if (base64) {
      gchar* encoded = g_base64_encode(map.data, map.size);
      result = encoded;
      g_free(encoded);
    } else {
      result.assign(reinterpret_cast<const char*>(map.data), map.size);
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_buffer_unref(buffer);
  return result;
}

}  // namespace qarn::oru
