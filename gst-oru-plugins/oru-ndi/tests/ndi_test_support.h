// Test support for the NDI receivers: the runtime double reached through its control
// interface, static plugin registration, pipelines with an app sink, bus and log capture.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ndi_api.h"
#include "ndi_double_control.h"

namespace ndi_test {

// Folder of the NDI runtime double and its neighbours, from the test environment.
std::string doubleDir();

// The double's control interface, looked up in the very object the receivers load. The
// handle stays open for the whole test process so that scripted state survives elements.
struct Double {
  ndidouble_reset_fn reset;
  ndidouble_set_fn set;
  ndidouble_add_source_fn add_source;
  ndidouble_remove_source_fn remove_source;
  ndidouble_script_video_fn script_video;
  ndidouble_script_audio_fn script_audio;
  ndidouble_get_counters_fn counters_fn;
  ndidouble_pattern_byte_fn pattern_byte;
  ndidouble_p216_word_fn p216_word;
  ndidouble_tone_s16_fn tone_s16;

  ndidouble_counters_t counters() const {
    ndidouble_counters_t c{};
    counters_fn(&c);
    return c;
  }
};
const Double& ndiDouble();

ndidouble_video_script videoScript(uint32_t fourcc, int w, int h, int n = 30000, int d = 1001);
ndidouble_audio_script audioScript(int rate, int channels, int samples);

// Registers both receivers' static plugins once.
void registerPlugins();

// Collects log lines of one debug category at or above a level.
class LogCapture {
 public:
  LogCapture(const char* category, GstDebugLevel level);
  ~LogCapture();
  std::vector<std::string> lines(GstDebugLevel level) const;
  bool contains(GstDebugLevel level, const std::string& text) const;

 private:
  static void onLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file,
                    const gchar* function, gint line, GObject* object, GstDebugMessage* message,
                    gpointer data);
  std::string category_;
  mutable std::mutex mutex_;
  std::vector<std::pair<GstDebugLevel, std::string>> lines_;
};

struct BusMessage {
  GstMessageType type;
  std::string source;
  GQuark domain;
  int code;
  std::string text;
};

// A pipeline "<description> ! appsink name=sink" and its bus.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description);
  ~Pipeline();
  GstElement* get() const { return pipeline_; }
  GstElement* element(const char* name) const;
  GstAppSink* sink() const { return GST_APP_SINK(sink_); }
  GstStateChangeReturn play();
  GstStateChangeReturn setState(GstState state);
  // Pulls one sample (caller unrefs), nullptr on time-out or end.
  GstSample* pull(GstClockTime timeout = 3 * GST_SECOND);
  // Collects bus messages for up to `wait` (stops early at the first error when asked).
  std::vector<BusMessage> drainBus(GstClockTime wait, bool stop_at_error = true);
  std::vector<BusMessage> messages;  // everything drained so far

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
};

bool hasError(const std::vector<BusMessage>& messages, GQuark domain, int code,
              const std::string& text, const std::string& source = "");

std::vector<uint8_t> bufferBytes(GstSample* sample);

// Resets the double and checks at the end that every frame, finder and receiver was released.
class NdiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const Double& d() const { return ndiDouble(); }
  void expectCleanCounters();
};

}  // namespace ndi_test
