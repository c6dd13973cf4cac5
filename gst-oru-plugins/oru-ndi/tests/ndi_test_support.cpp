/*
 * Gives receiver tests scripted control over the NDI runtime double, and wraps a GStreamer
 * pipeline, its bus and its debug log. The double is opened once per process and reached through a
 * table of its control functions, so its state is shared by all tests; the fixture resets it
 * before each test and checks its counters afterwards. A test scripts the double, runs a pipeline
 * against it, then inspects samples, bus messages and log lines. Pipelines must be destroyed
 * before TearDown, or their receivers can still be counted as live.
 */
#include "ndi_test_support.h"

#include <dlfcn.h>

#include <cstdlib>

extern "C" {
GST_PLUGIN_STATIC_DECLARE(wexndivideosrc);
GST_PLUGIN_STATIC_DECLARE(wexndiaudiosrc);
}

namespace ndi_test {

std::string doubleDir() {
  const char* dir = getenv("ORU_NDI_DOUBLE_DIR");
  return dir ? dir : "";
}

// The lambda runs once, on first use, and C++ makes that initialisation thread-safe. A missing
// library or symbol aborts the process, since carrying on would leave null function pointers for
// later tests to call.
const Double& ndiDouble() {
  static Double d = [] {
    Double out{};
    std::string path = doubleDir() + "/" ORU_NDI_RUNTIME_FILE_NAME;
    void* handle = dlopen(path.c_str(), RTLD_LOCAL | RTLD_NOW);
    if (!handle) {
      ADD_FAILURE() << "cannot open the NDI runtime double " << path << ": " << dlerror();
      abort();
    }
    auto sym = [&](const char* name) {
      void* p = dlsym(handle, name);
      if (!p) {
        ADD_FAILURE() << "the double lacks " << name;
        abort();
      }
      return p;
    };
    out.reset = reinterpret_cast<ndidouble_reset_fn>(sym("ndidouble_reset"));
    out.set = reinterpret_cast<ndidouble_set_fn>(sym("ndidouble_set"));
    out.add_source = reinterpret_cast<ndidouble_add_source_fn>(sym("ndidouble_add_source"));
    out.remove_source = reinterpret_cast<ndidouble_remove_source_fn>(sym("ndidouble_remove_source"));
    out.script_video = reinterpret_cast<ndidouble_script_video_fn>(sym("ndidouble_script_video"));
    out.script_audio = reinterpret_cast<ndidouble_script_audio_fn>(sym("ndidouble_script_audio"));
    out.counters_fn = reinterpret_cast<ndidouble_get_counters_fn>(sym("ndidouble_get_counters"));
    out.pattern_byte = reinterpret_cast<ndidouble_pattern_byte_fn>(sym("ndidouble_pattern_byte"));
    out.p216_word = reinterpret_cast<ndidouble_p216_word_fn>(sym("ndidouble_p216_word"));
    out.tone_s16 = reinterpret_cast<ndidouble_tone_s16_fn>(sym("ndidouble_tone_s16"));
    return out;
  }();
  return d;
}

// Fields not assigned here stay zero through v{}. count, late_frame and switch_at start at -1
// instead, and a test that wants other values changes them on the returned script.
ndidouble_video_script videoScript(uint32_t fourcc, int w, int h, int n, int d) {
  ndidouble_video_script v{};
  v.fourcc = fourcc;
  v.xres = w;
  v.yres = h;
  v.frame_rate_N = n;
  v.frame_rate_D = d;
  v.count = -1;
  v.late_frame = -1;
  v.switch_at = -1;
  return v;
}

ndidouble_audio_script audioScript(int rate, int channels, int samples) {
  ndidouble_audio_script a{};
  a.sample_rate = rate;
  a.channels = channels;
  a.samples = samples;
  a.count = -1;
  a.switch_at = -1;
  return a;
}

// Both the fixture and the Pipeline constructor call this, so the flag keeps registration to once
// per process. gst_init must have run before, as nothing here calls it.
void registerPlugins() {
  static std::once_flag once;
  std::call_once(once, [] {
    GST_PLUGIN_STATIC_REGISTER(wexndivideosrc);
    GST_PLUGIN_STATIC_REGISTER(wexndiaudiosrc);
  });
}

// The object's address is the callback's data and also the key for removing it, so a capture must
// stay in place while it lives.
LogCapture::LogCapture(const char* category, GstDebugLevel level) : category_(category) {
  gst_debug_set_threshold_for_name(category, level);
  gst_debug_add_log_function(&LogCapture::onLog, this, nullptr);
}

// The callback goes first, then the category is set to GST_LEVEL_NONE, whatever threshold it had
// before the capture.
LogCapture::~LogCapture() {
  gst_debug_remove_log_function_by_data(this);
  gst_debug_set_threshold_for_name(category_.c_str(), GST_LEVEL_NONE);
}

// GStreamer calls this on whichever thread logs, hence the lock, and for messages of other
// categories too, hence the name check.
void LogCapture::onLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*,
                       gint, GObject*, GstDebugMessage* message, gpointer data) {
  auto* self = static_cast<LogCapture*>(data);
  if (self->category_ != gst_debug_category_get_name(category)) return;
  const gchar* text = gst_debug_message_get(message);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.emplace_back(level, text ? text : "");
}

// Matches the level exactly: a capture opened at INFO also stores warnings, but
// lines(GST_LEVEL_INFO) leaves them out. The result is a copy, so it can be read while logging
// goes on.
std::vector<std::string> LogCapture::lines(GstDebugLevel level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.first == level) out.push_back(l.second);
  return out;
}

bool LogCapture::contains(GstDebugLevel level, const std::string& text) const {
  for (const auto& l : lines(level))
    if (l.find(text) != std::string::npos) return true;
  return false;
}

Pipeline::Pipeline(const std::string& description) {
  registerPlugins();
  GError* error = nullptr;
  std::string full = description + " ! appsink name=sink";
  // Parsing can report an error and still return a pipeline, so the two are checked separately.
  pipeline_ = gst_parse_launch(full.c_str(), &error);
  if (error) {
    ADD_FAILURE() << "cannot build " << full << ": " << error->message;
    g_error_free(error);
  }
  if (pipeline_) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
}

Pipeline::~Pipeline() {
  // An element has to be in the NULL state before its last reference goes.
  if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (sink_) gst_object_unref(sink_);
  if (pipeline_) gst_object_unref(pipeline_);
}

// The returned pointer is borrowed: callers must not unref it or use it after the Pipeline is
// gone.
GstElement* Pipeline::element(const char* name) const {
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
  if (e) gst_object_unref(e);  // the pipeline keeps it alive
  return e;
}

GstStateChangeReturn Pipeline::play() { return setState(GST_STATE_PLAYING); }

GstStateChangeReturn Pipeline::setState(GstState state) {
  return gst_element_set_state(pipeline_, state);
}

GstSample* Pipeline::pull(GstClockTime timeout) {
  return gst_app_sink_try_pull_sample(sink(), timeout);
}

// Turns the wait into a fixed deadline, in microseconds because that is the clock's unit, so a
// steady flow of messages cannot extend it. Once the deadline has passed, one message already
// queued is still taken; a wait of 0 therefore returns at most one.
std::vector<BusMessage> Pipeline::drainBus(GstClockTime wait, bool stop_at_error) {
  std::vector<BusMessage> out;
  GstBus* bus = gst_element_get_bus(pipeline_);
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(wait / 1000);
  for (;;) {
    gint64 left = end - g_get_monotonic_time();
    GstMessage* msg = gst_bus_timed_pop(bus, left > 0 ? static_cast<GstClockTime>(left) * 1000 : 0);
    if (!msg) break;
    BusMessage m{GST_MESSAGE_TYPE(msg), GST_MESSAGE_SRC_NAME(msg) ? GST_MESSAGE_SRC_NAME(msg) : "", 0, 0, ""};
    GError* err = nullptr;
    // Only errors and warnings carry a GError here. Other messages keep domain 0, code 0 and empty
    // text.
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) gst_message_parse_error(msg, &err, nullptr);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_WARNING) gst_message_parse_warning(msg, &err, nullptr);
    if (err) {
      m.domain = err->domain;
      m.code = err->code;
      m.text = err->message;
      g_error_free(err);
    }
    gst_message_unref(msg);
    out.push_back(m);
    messages.push_back(m);
    if (stop_at_error && m.type == GST_MESSAGE_ERROR) break;
    if (left <= 0) break;
  }
  gst_object_unref(bus);
  return out;
}

// Type, domain, code and the full text must all match in one message; an empty source accepts any
// sender.
bool hasError(const std::vector<BusMessage>& messages, GQuark domain, int code,
              const std::string& text, const std::string& source) {
  for (const auto& m : messages)
    if (m.type == GST_MESSAGE_ERROR && m.domain == domain && m.code == code && m.text == text &&
        (source.empty() || m.source == source))
      return true;
  return false;
}

// Copies the bytes out, so the result outlives the sample, which remains the caller's to unref. A
// buffer that cannot be mapped gives an empty vector.
std::vector<uint8_t> bufferBytes(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  std::vector<uint8_t> out;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    out.assign(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
  }
  return out;
}

void NdiTest::SetUp() {
  registerPlugins();
  d().reset();
}

void NdiTest::TearDown() { expectCleanCounters(); }

// Nonzero values mean a frame was freed wrongly or that a frame, finder or receiver was not given
// back. A test can also call this midway, once its elements are gone.
void NdiTest::expectCleanCounters() {
  ndidouble_counters_t c = d().counters();
  EXPECT_EQ(c.bad_frees, 0);
  EXPECT_EQ(c.outstanding_frames, 0);
  EXPECT_EQ(c.live_finders, 0);
  EXPECT_EQ(c.live_receivers, 0);
}

}  // namespace ndi_test
