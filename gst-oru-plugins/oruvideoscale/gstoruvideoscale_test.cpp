#include "gstoruvideoscale.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>

extern "C" {
// The plugin is C code, so its registration function must be declared with C linkage to link from
// here.
GST_PLUGIN_STATIC_DECLARE(oruvideoscale);
}

namespace {

class OruVideoScaleTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite and makes the factory available without a plugin
  // search path.
  static void SetUpTestSuite() { gst_plugin_oruvideoscale_register(); }
};

// Caps of the first sample reaching the app sink, or nullptr.
GstCaps* firstOutputCaps(const std::string& description) {
  // The description must name its appsink "out". The caller owns the returned caps and has to
  // unref them.
  GError* error = nullptr;
  // Parsing can report an error and still return a pipeline, so the error and the null result are
  // handled separately.
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  if (!pipeline) return nullptr;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // Blocks until a sample arrives, the stream ends or five seconds pass; the last two cases both
  // yield null.
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
  GstCaps* caps = nullptr;
  if (sample) {
    // The caps belong to the sample, so a reference is taken before the sample is released.
    caps = gst_caps_ref(gst_sample_get_caps(sample));
    gst_sample_unref(sample);
  } else {
    GstBus* bus = gst_element_get_bus(pipeline);
    // This does not wait: it only picks up an error already posted, so that the failure text tells
    // why no sample came.
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (msg) {
      GError* err = nullptr;
      gst_message_parse_error(msg, &err, nullptr);
      ADD_FAILURE() << description << ": " << err->message;
      g_error_free(err);
      gst_message_unref(msg);
    }
    gst_object_unref(bus);
  }
  // An element must be in the NULL state before its last reference goes, so the state change
  // precedes the unrefs.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return caps;
}

struct SizeCase {
  int w, h, maxW, maxH, expectW, expectH;
};

TEST_F(OruVideoScaleTest, OutputSizeFitsInsideTheMaximumKeepingTheAspect) {
  // Each row goes through real negotiation, not just the arithmetic. With 1920x1080 and only a
  // width limit of 1280, the scale is 1280 / 1920 = 0.667 and the height becomes 1080 * 0.667 =
  // 720.
  const SizeCase cases[] = {
      {3840, 2160, 1920, 1080, 1920, 1080},  // exact halving
      {3840, 1600, 1920, 1080, 1920, 800},   // the smaller ratio wins
      {1280, 720, 1920, 1080, 1280, 720},    // never enlarges
      {1920, 1080, 1280, 0, 1280, 720},      // height unlimited
      {1920, 1080, 1920, 1080, 1920, 1080},  // equal is not limited
      {1000, 999, 333, 0, 333, 333},         // single precision, truncated after + 0.5
      {4000, 1, 1000, 0, 1000, 1},           // a thin picture keeps one row
      {1, 4000, 0, 1000, 1, 1000},           // and one column
      {640, 480, 0, 0, 640, 480},            // no limits
  };
  for (const auto& c : cases) {
    const std::string description = "videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=" +
                                    std::to_string(c.w) + ",height=" + std::to_string(c.h) +
                                    " ! oruvideoscale max-width=" + std::to_string(c.maxW) +
                                    " max-height=" + std::to_string(c.maxH) + " ! appsink name=out";
    SCOPED_TRACE(description);
    GstCaps* caps = firstOutputCaps(description);
    ASSERT_NE(caps, nullptr);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.expectW);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.expectH);
    gst_caps_unref(caps);
  }
}

TEST_F(OruVideoScaleTest, OtherCapsFieldsAreKept) {
  // The format and framerate are given explicitly so that a filter built from the size alone,
  // without the source's other fields, would leave them open to negotiation.
  GstCaps* caps = firstOutputCaps(
      "videotestsrc num-buffers=1 ! video/x-raw,format=Y42B,width=3840,height=2160,framerate=25/1,"
      "pixel-aspect-ratio=1/1,colorimetry=bt601 ! oruvideoscale max-width=1920 max-height=1080 ! appsink name=out");
  ASSERT_NE(caps, nullptr);
  // The structure belongs to the caps, so they are released only after the last field has been
  // read.
  GstStructure* s = gst_caps_get_structure(caps, 0);
  EXPECT_STREQ(gst_structure_get_string(s, "format"), "Y42B");
  EXPECT_STREQ(gst_structure_get_string(s, "colorimetry"), "bt601");
  gint num = 0, den = 0;
  ASSERT_TRUE(gst_structure_get_fraction(s, "framerate", &num, &den));
  EXPECT_EQ(num, 25);
  EXPECT_EQ(den, 1);
  ASSERT_TRUE(gst_structure_get_fraction(s, "pixel-aspect-ratio", &num, &den));
  EXPECT_EQ(num, 1);
  EXPECT_EQ(den, 1);
  gint w = 0, h = 0;
  gst_structure_get_int(s, "width", &w);
  gst_structure_get_int(s, "height", &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  gst_caps_unref(caps);
}

// The pixels stay uninitialised, as the tests look only at caps and sizes. The push that receives
// the buffer takes it over.
GstBuffer* frame(GstVideoInfo* info) { return gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(info), nullptr); }

// New caps in mid-stream: the size is computed again for each of them.
TEST_F(OruVideoScaleTest, RenegotiatesOnNewCaps) {
  GstHarness* h = gst_harness_new_parse("oruvideoscale max-width=1920 max-height=1080");
  // The second step changes the input but not the output size. The third fits within the limits,
  // so its 1280x1080 must come through even though the filter still held 1920x1080 from the step
  // before.
  const struct {
    const char* caps;
    int w, h;
  } steps[] = {
      {"video/x-raw,format=I420,width=1920,height=1080,framerate=30/1", 1920, 1080},
      {"video/x-raw,format=I420,width=3840,height=2160,framerate=30/1", 1920, 1080},
      {"video/x-raw,format=I420,width=1280,height=1080,framerate=30/1", 1280, 1080},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.caps);
    // Sends the CAPS event ahead of the buffer, so the bin computes its size before any data
    // arrives.
    gst_harness_set_src_caps_str(h, step.caps);
    GstVideoInfo in;
    GstCaps* inCaps = gst_caps_from_string(step.caps);
    ASSERT_TRUE(gst_video_info_from_caps(&in, inCaps));
    gst_caps_unref(inCaps);
    GstBuffer* out = gst_harness_push_and_pull(h, frame(&in));
    ASSERT_NE(out, nullptr);
    // The harness's sink pad is linked to the bin's output, so its current caps are the ones the
    // bin negotiated.
    GstCaps* outCaps = gst_pad_get_current_caps(h->sinkpad);
    ASSERT_NE(outCaps, nullptr);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, outCaps));
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), step.w);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), step.h);
    // Checks that the scaler really produced a frame of the announced size, not just matching
    // caps.
    EXPECT_EQ(gst_buffer_get_size(out), GST_VIDEO_INFO_SIZE(&info));
    gst_caps_unref(outCaps);
    gst_buffer_unref(out);
  }
  gst_harness_teardown(h);
}

// Returns a new reference that the caller must release, or null when the bin has no such child.
GstElement* childVideoScale(GstElement* bin) {
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* e = GST_ELEMENT(g_value_get_object(&item));
    // The children are created without explicit names, so the factory name is what identifies
    // them.
    if (g_strcmp0(GST_OBJECT_NAME(gst_element_get_factory(e)), "videoscale") == 0)
      found = GST_ELEMENT(gst_object_ref(e));
    // Resetting drops the iterator's reference to the element, which is why a match takes its own
    // reference first.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

TEST_F(OruVideoScaleTest, ScalerSettingsApplyAtTheNextCaps) {
  GstHarness* h = gst_harness_new_parse("oruvideoscale name=scale method=lanczos n-threads=3 max-width=640");
  GstElement* bin = gst_bin_get_by_name(GST_BIN(h->element), "scale");
  ASSERT_NE(bin, nullptr);
  GstElement* scaler = childVideoScale(bin);
  ASSERT_NE(scaler, nullptr);
  guint threads = 0;
  gint method = -1;
  gboolean borders = TRUE;
  g_object_get(scaler, "n-threads", &threads, "method", &method, "add-borders", &borders, nullptr);
  EXPECT_EQ(threads, 1u);  // the construction default, until caps arrive
  // Bilinear is videoscale's own default here: construction passes on the thread count and the
  // border setting but not the method.
  EXPECT_EQ(method, 1);
  EXPECT_FALSE(borders);

  gst_harness_set_src_caps_str(h, "video/x-raw,format=I420,width=1280,height=720,framerate=30/1");
  GstVideoInfo in;
  // Fills in the plane layout, from which the buffer size follows: 1280 * 720 * 3 / 2 = 1382400
  // bytes for I420.
  gst_video_info_set_format(&in, GST_VIDEO_FORMAT_I420, 1280, 720);
  GstBuffer* out = gst_harness_push_and_pull(h, frame(&in));
  ASSERT_NE(out, nullptr);
  gst_buffer_unref(out);
  g_object_get(scaler, "n-threads", &threads, "method", &method, nullptr);
  EXPECT_EQ(threads, 3u);
  // The nick "lanczos" was resolved to 3 through the bin's enum, and videoscale received that
  // number.
  EXPECT_EQ(method, 3);
  gst_object_unref(scaler);
  gst_object_unref(bin);
  gst_harness_teardown(h);
}

TEST_F(OruVideoScaleTest, PropertiesAreWriteOnlyWithTheirRanges) {
  GstElement* e = gst_element_factory_make("oruvideoscale", nullptr);
  ASSERT_NE(e, nullptr);
  GObjectClass* klass = G_OBJECT_GET_CLASS(e);
  for (const char* name : {"max-width", "max-height", "method", "n-threads"}) {
    GParamSpec* spec = g_object_class_find_property(klass, name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_TRUE(spec->flags & G_PARAM_WRITABLE) << name;
    EXPECT_FALSE(spec->flags & G_PARAM_READABLE) << name;
  }
  GParamSpecInt* maxWidth = G_PARAM_SPEC_INT(g_object_class_find_property(klass, "max-width"));
  EXPECT_EQ(maxWidth->minimum, 0);
  EXPECT_EQ(maxWidth->maximum, 99999);
  EXPECT_EQ(maxWidth->default_value, 0);
  GParamSpecUInt* threads = G_PARAM_SPEC_UINT(g_object_class_find_property(klass, "n-threads"));
  EXPECT_EQ(threads->default_value, 1u);
  GParamSpec* method = g_object_class_find_property(klass, "method");
  EXPECT_STREQ(g_type_name(method->value_type), "GstOruVideoScaleMethod");
  EXPECT_EQ(G_PARAM_SPEC_ENUM(method)->default_value, 1);
  // Looking up enum values needs the class to be loaded; this reference is paired with the unref
  // below.
  GEnumClass* methods = G_ENUM_CLASS(g_type_class_ref(method->value_type));
  // The terminating null entry is not counted.
  EXPECT_EQ(methods->n_values, 10u);
  EXPECT_STREQ(g_enum_get_value(methods, 0)->value_nick, "nearest-neighbour");
  EXPECT_STREQ(g_enum_get_value(methods, 9)->value_name, "Mitchell (multi-tap)");
  g_type_class_unref(methods);
  // No metadata of its own: the factory shows the generic bin's.
  EXPECT_STREQ(gst_element_factory_get_metadata(gst_element_get_factory(e), GST_ELEMENT_METADATA_LONGNAME),
               "Generic bin");
  gst_object_unref(e);
}

TEST_F(OruVideoScaleTest, NonVideoCapsPassUntouched) {
  GstHarness* h = gst_harness_new_parse("oruvideoscale name=scale max-width=640");
  // Caps that do not describe video: the event is forwarded and the filter keeps no size.
  GstCaps* nonVideo = gst_caps_from_string("video/x-raw");
  gst_harness_push_event(h, gst_event_new_caps(nonVideo));
  gst_caps_unref(nonVideo);
  GstElement* bin = gst_bin_get_by_name(GST_BIN(h->element), "scale");
  ASSERT_NE(bin, nullptr);
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  bool checked = false;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* child = GST_ELEMENT(g_value_get_object(&item));
    if (g_strcmp0(GST_OBJECT_NAME(gst_element_get_factory(child)), "capsfilter") == 0) {
      GstCaps* filter = nullptr;
      g_object_get(child, "caps", &filter, nullptr);
      EXPECT_TRUE(gst_caps_is_any(filter));
      gst_caps_unref(filter);
      checked = true;
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  EXPECT_TRUE(checked);
  gst_object_unref(bin);
  gst_harness_teardown(h);
}

}  // namespace
