// The NDI video receiver against the NDI runtime double, in real pipelines.
#include <gst/base/gstbasesrc.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "ndi_test_support.h"

using namespace ndi_test;

namespace {

const char* kSource = "HOST (Cam)";
const char* kUrl = "http://127.0.0.1:5960";

// Sets waits of 300 and 500 ms so that failing starts end quickly. `extra` follows them and can
// therefore replace them.
std::string videoSrc(const std::string& extra = "") {
  return std::string("wexndivideosrc name=src ndi-name=\"") + kSource +
         "\" connect-timeout=300 timeout=500 " + extra;
}

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. The info
// is initialised first, so a failed parse still returns defined contents that the caller's checks
// can refuse.
GstVideoInfo sampleInfo(GstSample* sample) {
  GstVideoInfo info;
  gst_video_info_init(&info);
  EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
  return info;
}

class VideoSrcTest : public NdiTest {
 protected:
  // Name and address can be given so that a test can register several sources, also under one
  // name.
  void addSource(const ndidouble_video_script& v, const char* name = kSource, const char* url = kUrl) {
    d().add_source(name, url);
    d().script_video(name, &v);
  }
};

// ---- properties ----------------------------------------------------------------------------

TEST_F(VideoSrcTest, PropertiesHaveTheirDefaultsAndEnumerations) {
  GstElement* e = gst_element_factory_make("wexndivideosrc", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(e), "WEXNdiVideoSrc");
  guint connect = 0, timeout = 0;
  gint bandwidth = -1, color = -1, mode = -1;
  // g_object_get hands out a copy of a string property that the caller has to free. It is null
  // here, which g_free accepts.
  gchar* name = nullptr;
  g_object_get(e, "connect-timeout", &connect, "timeout", &timeout, "bandwidth-mode", &bandwidth,
               "color-format", &color, "timestamp-mode", &mode, "ndi-name", &name, nullptr);
  EXPECT_EQ(connect, 3000u);
  EXPECT_EQ(timeout, 5000u);
  EXPECT_EQ(bandwidth, 1);
  EXPECT_EQ(color, 100);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(name, nullptr);
  // A live source gives no buffers in PAUSED, which is why the tests that pull samples go to
  // PLAYING.
  EXPECT_TRUE(gst_base_src_is_live(GST_BASE_SRC(e)));

  // The enumeration types carry the names of their properties, and the numbers are not contiguous:
  // color-format jumps from 3 to 100.
  struct Row {
    const char* property;
    const char* type;
    int value;
    const char* nick;
  } rows[] = {
      {"bandwidth-mode", "bandwidth-mode", 0, "lowest"},
      {"bandwidth-mode", "bandwidth-mode", 1, "highest"},
      {"color-format", "color-format", 0, "bgrx_bgra"},
      {"color-format", "color-format", 1, "uyvy_bgra"},
      {"color-format", "color-format", 2, "rgbx_rgba"},
      {"color-format", "color-format", 3, "uyvy_rgba"},
      {"color-format", "color-format", 100, "fastest"},
      {"color-format", "color-format", 101, "best"},
      {"timestamp-mode", "timestamp-mode", 0, "received-time"},
      {"timestamp-mode", "timestamp-mode", 3, "auto"},
  };
  for (const auto& row : rows) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), row.property);
    ASSERT_NE(spec, nullptr);
    EXPECT_STREQ(g_type_name(spec->value_type), row.type);
    GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(spec->value_type));
    GEnumValue* v = g_enum_get_value(klass, row.value);
    ASSERT_NE(v, nullptr) << row.property << " " << row.value;
    EXPECT_STREQ(v->value_nick, row.nick);
    g_type_class_unref(klass);
  }
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "ndi-name");
  EXPECT_STREQ(g_param_spec_get_nick(spec),
               "Sender NDI name in the following format: MACHINE_NAME (NDI_SOURCE_NAME)");

  // Bandwidth is kept as the NDI value and read back as the enumeration.
  g_object_set(e, "bandwidth-mode", 0, nullptr);
  // The variable still holds 1 from the first read, so a 0 now shows that the new value came back.
  g_object_get(e, "bandwidth-mode", &bandwidth, nullptr);
  EXPECT_EQ(bandwidth, 0);
  g_free(name);
  gst_object_unref(e);
}

TEST_F(VideoSrcTest, SettingTheTimestampModePostsLatency) {
  GstElement* e = gst_element_factory_make("wexndivideosrc", nullptr);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(e, bus);
  // The latency depends on the mode, so the change has to be announced. The pop that follows does
  // not wait, which means the message must be on the bus when g_object_set returns.
  g_object_set(e, "timestamp-mode", 2, nullptr);
  GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_LATENCY);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(GST_MESSAGE_SRC(msg), GST_OBJECT(e));
  gst_message_unref(msg);
  gst_element_set_bus(e, nullptr);
  gst_object_unref(bus);
  gst_object_unref(e);
}

// ---- finding and receive settings ------------------------------------------------------------

TEST_F(VideoSrcTest, ConnectsToTheExactNameAndTheLaterOfDuplicates) {
  d().add_source("OTHER (Cam)", "http://127.0.0.1:1");
  addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32), kSource, "http://127.0.0.1:2");
  // Same name and same video as the source before it, so the address is the one thing that shows
  // which of the two was chosen.
  addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32), kSource, "http://127.0.0.1:3");
  {
    Pipeline p(videoSrc());
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    // A received frame proves that the connection is complete before the counters are read.
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    gst_sample_unref(s);
    auto c = d().counters();
    EXPECT_STREQ(c.connected_name, kSource);
    EXPECT_STREQ(c.connected_url, "http://127.0.0.1:3");
    EXPECT_EQ(c.live_finders, 0) << "the finder is released once connected";
  }
}

TEST_F(VideoSrcTest, ANameInOtherLetterCaseIsNotFoundWithinTheConnectTimeout) {
  addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32));
  // Letter case is the one difference to the registered name.
  Pipeline p("wexndivideosrc name=src ndi-name=\"host (cam)\" connect-timeout=300 timeout=500");
  gint64 begin = g_get_monotonic_time();
  EXPECT_EQ(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  gint64 elapsed_ms = (g_get_monotonic_time() - begin) / 1000;
  // The lower bound shows that the search used its whole 300 ms. The upper one, 1800 ms, lies
  // below the default of 3000 ms, so it also shows that the property was obeyed.
  EXPECT_GE(elapsed_ms, 300);
  EXPECT_LT(elapsed_ms, 1300 + 500);
  auto msgs = p.drainBus(GST_SECOND, false);
  EXPECT_TRUE(hasError(msgs, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                       "Requested NDI source [host (cam)] not found", "src"));
}

TEST_F(VideoSrcTest, StartFailuresPostTheirErrorsAndReleaseWhatTheyTook) {
  // A null knob injects no fault, a null name leaves ndi-name out of the description, and a null
  // text means that the receiver posts no error of its own.
  struct Row {
    const char* knob;
    const char* name;
    GstResourceError code;
    const char* text;
  } rows[] = {
      {"finder_failure", kSource, GST_RESOURCE_ERROR_FAILED, "Impossible to create the NDI finder"},
      {"receiver_failure", kSource, GST_RESOURCE_ERROR_FAILED, "Impossible to create the NDI receiver"},
      {nullptr, nullptr, GST_RESOURCE_ERROR_FAILED, nullptr},  // no ndi-name
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "no ndi-name");
    d().reset();
    addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32));
    // Set before the pipeline exists, since the finder and the receiver are created while it goes
    // to PAUSED.
    if (row.knob) d().set(row.knob, "1");
    std::string desc = row.name ? videoSrc() : "wexndivideosrc name=src connect-timeout=300";
    Pipeline p(desc);
    EXPECT_EQ(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    auto msgs = p.drainBus(GST_SECOND / 2, false);
    if (row.text) {
      EXPECT_TRUE(hasError(msgs, GST_RESOURCE_ERROR, row.code, row.text, "src"));
    } else {
      // Only the base class's own report, no error of the receiver's.
      for (const auto& m : msgs) {
        if (m.type == GST_MESSAGE_ERROR) {
          EXPECT_NE(m.domain, GST_RESOURCE_ERROR) << m.text;
        }
      }
      // The failure must still reach the application, so the absence of a resource error is not
      // enough: the base class's state change error has to be there.
      bool base_class_error = false;
      for (const auto& m : msgs)
        base_class_error = base_class_error || (m.type == GST_MESSAGE_ERROR && m.domain == GST_CORE_ERROR &&
                                                m.code == GST_CORE_ERROR_STATE_CHANGE);
      EXPECT_TRUE(base_class_error);
    }
    // Back to NULL before counting, so a finder or receiver that is still alive afterwards has
    // been leaked by the failed start.
    p.setState(GST_STATE_NULL);
    auto c = d().counters();
    EXPECT_EQ(c.live_finders, 0);
    EXPECT_EQ(c.live_receivers, 0);
  }
}

TEST_F(VideoSrcTest, ReceiveSettingsFollowTheProperties) {
  struct Row {
    const char* extra;
    int color;
    // The value handed to the NDI runtime, not the property's: "highest" is 1 as a property and
    // 100 here, while "lowest" is 0 in both. Colour formats are passed on with the property's own
    // number.
    int bandwidth;
    const char* recv_name;
  } rows[] = {
      {"", 100, 100, "video_receiver"},
      {"color-format=best bandwidth-mode=lowest receiver-ndi-name=\"Studio B\"", 101, 0, "Studio B"},
      {"color-format=uyvy_rgba", 3, 100, "video_receiver"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.extra);
    d().reset();
    addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32));
    Pipeline p(videoSrc(row.extra));
    // PAUSED is enough, because the receiver is created during start.
    ASSERT_NE(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    auto c = d().counters();
    EXPECT_EQ(c.last_color_format, row.color);
    EXPECT_EQ(c.last_bandwidth, row.bandwidth);
    EXPECT_EQ(c.last_allow_video_fields, 0);
    EXPECT_STREQ(c.last_recv_name, row.recv_name);
  }
}

// ---- formats and content ---------------------------------------------------------------------

TEST_F(VideoSrcTest, FormatsGiveTheirCapsAndContent) {
  struct Row {
    uint32_t fourcc;
    // A stride of 0 leaves the choice to the double. The padded rows exceed the data of a line:
    // 4000 bytes against 1920 × 2 = 3840, and 160 against 64 × 2 = 128.
    int w, h, stride;
    // Formats with alpha end up in the same caps as their counterparts without it, and both 16-bit
    // formats become v216.
    const char* format;
  } rows[] = {
      {NDIlib_FourCC_video_type_UYVY, 1920, 1080, 4000, "UYVY"},  // padded stride
      {NDIlib_FourCC_video_type_UYVA, 64, 32, 0, "UYVY"},
      {NDIlib_FourCC_video_type_BGRX, 64, 32, 0, "BGRx"},
      {NDIlib_FourCC_video_type_BGRA, 64, 32, 0, "BGRx"},
      {NDIlib_FourCC_video_type_RGBX, 48, 16, 0, "RGBx"},
      {NDIlib_FourCC_video_type_RGBA, 48, 16, 0, "RGBx"},
      {NDIlib_FourCC_video_type_P216, 64, 32, 0, "v216"},
      {NDIlib_FourCC_video_type_PA16, 64, 32, 160, "v216"},  // with alpha plane, padded
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format + std::string(" ") + std::to_string(row.w));
    d().reset();
    auto v = videoScript(row.fourcc, row.w, row.h);
    v.line_stride = row.stride;
    d().set("paced", "0");
    addSource(v);
    Pipeline p(videoSrc());
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    // The start holds frame 0; the first create outputs frame 1.
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    GstVideoInfo info = sampleInfo(s);
    EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), row.format);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), row.w);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), row.h);
    std::vector<uint8_t> bytes = bufferBytes(s);
    // The sender's padding must be gone: 3840 × 1080 = 4147200 bytes for the first row, not 4000 ×
    // 1080. Fatal, because the comparison below indexes by this layout.
    ASSERT_EQ(bytes.size(), GST_VIDEO_INFO_SIZE(&info));
    int out_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // The expected pattern depends on the frame number, so outputting frame 0 would be noticed.
    int frame = 1;
    bool p216 = row.fourcc == NDIlib_FourCC_video_type_P216 || row.fourcc == NDIlib_FourCC_video_type_PA16;
    int mismatches = 0;
    // Three rows are enough to find a wrong stride, because its error grows with the row number
    // and is largest at the last one.
    for (int y : {0, row.h / 2, row.h - 1}) {
      if (p216) {
        // One step covers four bytes, a chroma word followed by a luma word, up to the end of the
        // output row.
        for (int k = 0; 4 * k < out_stride; ++k) {
          uint16_t cbcr, luma;
          // memcpy reads 16-bit words out of a byte vector without alignment or aliasing trouble.
          memcpy(&cbcr, &bytes[y * out_stride + 4 * k], 2);
          memcpy(&luma, &bytes[y * out_stride + 4 * k + 2], 2);
          // The second argument selects the plane: 1 for chroma, 0 for luma.
          mismatches += cbcr != d().p216_word(frame, 1, y, k);
          mismatches += luma != d().p216_word(frame, 0, y, k);
        }
      } else {
        // The packed formats are copied byte for byte, so the sender's pattern is expected
        // unchanged.
        for (int x = 0; x < out_stride; ++x) mismatches += bytes[y * out_stride + x] != d().pattern_byte(frame, y, x);
      }
    }
    EXPECT_EQ(mismatches, 0);
    gst_sample_unref(s);
  }
}

TEST_F(VideoSrcTest, AnUnsupportedFirstFrameFailsStartAndReleasesTheReceiverEachTime) {
  // A format NDI can deliver but the receiver has no output for.
  addSource(videoScript(NDIlib_FourCC_video_type_NV12, 64, 32));
  Pipeline p(videoSrc());
  // Repeating the attempt shows that a failed start leaves the element able to try again, with the
  // same error and nothing left over from the attempt before.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    auto msgs = p.drainBus(GST_SECOND / 2, true);
    EXPECT_TRUE(hasError(msgs, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                         "Video format not supported", "src"));
    p.setState(GST_STATE_NULL);
    auto c = d().counters();
    EXPECT_EQ(c.live_receivers, 0);
    EXPECT_EQ(c.outstanding_frames, 0);
  }
}

// ---- colorimetry -----------------------------------------------------------------------------

TEST_F(VideoSrcTest, ColorimetryFollowsSizeAndMetadata) {
  struct Row {
    int w, h;
    const char* metadata;
    // GStreamer's enumeration values. 1, 5 and 3 are what the 1920 × 1080 size gives, and an
    // attribute that is missing or unknown keeps them: with just a transfer of bt_2100_hlg the
    // result is 1, 15, 3.
    int primaries, transfer, matrix;  // -1: as the size gives
    const char* colorimetry;          // nullptr: compare the three numbers only
    // Expected when the colour element is found but its values are not understood. An element of
    // another name is passed over without a warning.
    bool warning;
  } rows[] = {
      {3840, 2160, nullptr, -1, -1, -1, "bt2020", false},
      {1920, 1080, nullptr, -1, -1, -1, "bt709", false},
      {1920, 1080, "<ndi_color_info primaries=\"bt_2100\" transfer=\"bt_2100_pq\" matrix=\"bt_2020\"/>",
       7, 14, 6, nullptr, false},
      {1920, 1080, "<ndi_color_info_oru transfer=\"bt_2100_hlg\"/>", 1, 15, 3, nullptr, false},
      {1920, 1080, "<ndi_color_info primaries=\"bt_601\" matrix=\"bt_601\"/>", 4, 5, 4, nullptr, false},
      {1920, 1080, "<ndi_color_info primaries=\"xyz\" transfer=\"abc\"/>", 1, 5, 3, nullptr, true},
      {1920, 1080, "<other_info primaries=\"bt_601\"/>", 1, 5, 3, nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.metadata ? row.metadata : std::to_string(row.w));
    d().reset();
    d().set("paced", "0");
    auto v = videoScript(NDIlib_FourCC_video_type_UYVY, row.w, row.h);
    v.metadata = row.metadata;
    addSource(v);
    // A new capture for each row, made before the pipeline, so it holds that row's warnings alone,
    // from the start onwards.
    LogCapture log("wexndivideosrc", GST_LEVEL_WARNING);
    Pipeline p(videoSrc());
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    GstVideoInfo info = sampleInfo(s);
    // Limited range is expected in all rows; the metadata used here does not change it.
    EXPECT_EQ(info.colorimetry.range, GST_VIDEO_COLOR_RANGE_16_235);
    if (row.colorimetry) {
      gchar* text = gst_video_colorimetry_to_string(&info.colorimetry);
      EXPECT_STREQ(text, row.colorimetry);
      g_free(text);
    } else {
      EXPECT_EQ(info.colorimetry.primaries, row.primaries);
      EXPECT_EQ(info.colorimetry.transfer, row.transfer);
      EXPECT_EQ(info.colorimetry.matrix, row.matrix);
    }
    // Compares both ways, so a warning that should not be there fails as well. The pulled sample
    // guarantees that the colorimetry has been worked out by now.
    EXPECT_EQ(log.contains(GST_LEVEL_WARNING, "Found a colorimetry element in the video metadata but failed"),
              row.warning);
    gst_sample_unref(s);
  }
}

// ---- timing ----------------------------------------------------------------------------------

TEST_F(VideoSrcTest, CaptureWaitsOneFrameAndBuffersLastOneFrame) {
  // The script's default rate of 30000/1001 gives a frame 1001 / 30000 s, or 33366666 ns when
  // rounded down.
  addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32));
  Pipeline p(videoSrc());
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  for (int i = 0; i < 3; ++i) {
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GST_BUFFER_DURATION(gst_sample_get_buffer(s)), 33366666u);
    // The offset counts output buffers from 0, although the first of them carries the sender's
    // frame 1.
    EXPECT_EQ(GST_BUFFER_OFFSET(gst_sample_get_buffer(s)), static_cast<guint64>(i));
    gst_sample_unref(s);
  }
  // The wait is the frame duration in whole milliseconds: 33.37 is cut to 33.
  EXPECT_EQ(d().counters().last_video_capture_timeout_ms, 33u);

}

TEST_F(VideoSrcTest, LatencyFollowsTheFrameDurationOnceKnown) {
  struct Row {
    const char* mode;
    bool played;  // frames went out, so the duration is known
    // With a known duration the maximum is five frames, 5 × 33366666 = 166833330 ns. The minimum
    // is one frame for received-time and 0 for timecode.
    GstClockTime min, max;
  } rows[] = {
      {"received-time", true, 33366666, 5 * 33366666ull},
      {"timecode", true, 0, 5 * 33366666ull},
      {"received-time", false, 0, GST_CLOCK_TIME_NONE},  // the base class's own answer
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + (row.played ? " played" : " paused"));
    d().reset();
    addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32));
    Pipeline p(videoSrc(std::string("timestamp-mode=") + row.mode));
    if (row.played) {
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      GstSample* s = p.pull();
      ASSERT_NE(s, nullptr);
      gst_sample_unref(s);
    } else {
      // No buffer goes out while the live source is paused, so the frame duration is not yet in
      // use for the answer.
      ASSERT_NE(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    }
    GstQuery* q = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(p.element("src"), q));
    gboolean live = FALSE;
    // Starts with a minimum above the maximum, so values that were not written cannot pass.
    GstClockTime min = 1, max = 0;
    gst_query_parse_latency(q, &live, &min, &max);
    EXPECT_TRUE(live);
    EXPECT_EQ(min, row.min);
    if (row.played) {
      EXPECT_EQ(max, row.max);
    } else {
      // Just the minimum is fixed in this case; the maximum merely must not be the one derived
      // from a frame duration.
      EXPECT_NE(max, 5 * 33366666ull);
    }
    gst_query_unref(q);
  }
}

// The bin asks its sources for their latency from whichever thread handles a latency
// message, while their streaming threads run: such a query answers the base class's
// reply or the known duration's, never anything in between.
TEST_F(VideoSrcTest, LatencyQueriedFromAnotherThreadWhileTheFirstFramesArrive) {
  addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32));
  Pipeline p(videoSrc());
  GstElement* src = p.element("src");
  // Shared with the asking thread, hence atomic.
  std::atomic<bool> done{false};
  std::atomic<int> known{0};
  std::atomic<int> wrong{0};
  // Started before play(), so the queries overlap with start, negotiation and the first frames.
  std::thread asker([&] {
    while (!done.load()) {
      GstQuery* q = gst_query_new_latency();
      if (gst_element_query(src, q)) {
        gboolean live = FALSE;
        GstClockTime min = 1, max = 0;
        gst_query_parse_latency(q, &live, &min, &max);
        // A maximum of five frames belongs to a known duration and must come with a minimum of one
        // frame. The same maximum with another minimum is a half-updated answer and counts as
        // wrong. Other answers are the base class's and are not counted.
        if (min == 33366666 && max == 5 * 33366666ull)
          ++known;
        else if (max == 5 * 33366666ull)
          ++wrong;
      }
      gst_query_unref(q);
    }
  });
  // From here to the join the checks must not return early: destroying a std::thread that is still
  // joinable terminates the program. This is why EXPECT is used and the loop leaves by break.
  EXPECT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  for (int i = 0; i < 5; ++i) {
    GstSample* s = p.pull();
    EXPECT_NE(s, nullptr);
    if (!s) break;
    gst_sample_unref(s);
  }
  // The asker may not have run since the duration became known, so it gets up to two seconds more
  // to see it once.
  gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (known.load() == 0 && g_get_monotonic_time() < deadline) std::this_thread::yield();
  done = true;
  // Joined before the totals are checked, so no query is still running when they are read.
  asker.join();
  EXPECT_GT(known.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(VideoSrcTest, TimestampModeChoosesTheBufferTime) {
  struct Row {
    const char* mode;
    int flags;
    // False for the rows whose chosen time is marked undefined: the receiver then has to use
    // another time that is still valid and rising.
    bool expect_ndi_time;  // PTS = frame index x duration (the double's times)
  } rows[] = {
      {"received-time", 0, false},
      {"timestamp", 0, true},
      {"timestamp", NDIDOUBLE_UNDEFINED_TIMESTAMP, false},
      {"timecode", 0, true},
      {"timecode", NDIDOUBLE_UNDEFINED_TIMECODE, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " flags " + std::to_string(row.flags));
    d().reset();
    // At 25 frames a second the duration is exactly 40 ms, so the grid below needs no tolerance
    // for rounding.
    auto v = videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32, 25, 1);
    v.flags = row.flags;
    addSource(v);
    Pipeline p(videoSrc(std::string("timestamp-mode=") + row.mode));
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    std::vector<GstClockTime> pts;
    for (int i = 0; i < 3; ++i) {
      GstSample* s = p.pull();
      ASSERT_NE(s, nullptr);
      pts.push_back(GST_BUFFER_PTS(gst_sample_get_buffer(s)));
      gst_sample_unref(s);
    }
    // The sender's times sit on its exact 40 ms grid (the base class may shift a live
    // stream as a whole); receive times rise with the clock, off that grid.
    bool on_grid = true;
    for (size_t i = 0; i < pts.size(); ++i) {
      ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pts[i]));
      // Measured from the first buffer, which removes a common shift: the offsets have to be 0, 40
      // and 80 ms exactly.
      on_grid = on_grid && pts[i] - pts[0] == i * 40 * GST_MSECOND;
    }
    // Compared with the row's value both ways. Receive times must miss the grid, which needs just
    // one of the later buffers to be off by a nanosecond.
    EXPECT_EQ(on_grid, row.expect_ndi_time);
    EXPECT_LT(pts[0], pts[2]);
  }
}

TEST_F(VideoSrcTest, LateTimestampsAboveTwoMillisecondsWarnOfAGap) {
  // One value on each side of the limit of two milliseconds.
  for (int late_ms : {3, 1}) {
    SCOPED_TRACE(late_ms);
    d().reset();
    d().set("paced", "0");
    auto v = videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32, 25, 1);
    // Four pulls cover the frames from 1 to 4, so the late frame 3 has been examined before the
    // log is read.
    v.late_frame = 3;
    v.late_ms = late_ms;
    addSource(v);
    LogCapture log("wexndivideosrc", GST_LEVEL_WARNING);
    Pipeline p(videoSrc());
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    for (int i = 0; i < 4; ++i) {
      GstSample* s = p.pull();
      ASSERT_NE(s, nullptr);
      gst_sample_unref(s);
    }
    EXPECT_EQ(log.contains(GST_LEVEL_WARNING, "Gap of "), late_ms == 3);
  }
}

// ---- format change ---------------------------------------------------------------------------

TEST_F(VideoSrcTest, AFormatChangeRenegotiatesAfterOneMoreOldFrame) {
  // Stop right after the frame that brings the change, and ten frames later.
  for (int after : {0, 10}) {
    // With 0 the pipeline is taken down while the frame with the new size is still waiting to go
    // out; with 10 the new format has been running for a while.
    SCOPED_TRACE(after);
    d().reset();
    d().set("paced", "0");
    auto v = videoScript(NDIlib_FourCC_video_type_UYVY, 1920, 1080);
    v.switch_at = 5;
    // The pixel format stays UYVY, so the change has to be recognised by the size.
    v.switch_fourcc = NDIlib_FourCC_video_type_UYVY;
    v.switch_xres = 1280;
    v.switch_yres = 720;
    v.switch_frame_rate_N = 30000;
    v.switch_frame_rate_D = 1001;
    addSource(v);
    {
      Pipeline p(videoSrc());
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      std::vector<int> widths;
      std::vector<int> first_bytes_frame;
      // Frame 0 is held by start; buffers carry frames 1..4, then 4 again (the held frame
      // before the change goes out once more), then 5.. at the new size.
      for (int i = 0; i < 5 + after; ++i) {
        GstSample* s = p.pull();
        ASSERT_NE(s, nullptr);
        GstVideoInfo info = sampleInfo(s);
        widths.push_back(GST_VIDEO_INFO_WIDTH(&info));
        // The buffer must match the caps it travels with: 1920 × 1080 × 2 = 4147200 bytes before
        // the change and 1280 × 720 × 2 = 1843200 after it. A buffer size kept from the old format
        // would fail here.
        EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(s)), GST_VIDEO_INFO_SIZE(&info));
        gst_sample_unref(s);
      }
      // Five old-size buffers from four old frames: 1, 2, 3, 4 and 4 again.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(widths[i], 1920) << i;
      for (size_t i = 5; i < widths.size(); ++i) EXPECT_EQ(widths[i], 1280) << i;
    }
    // The pipeline is gone by now, so a frame held across the change must have been freed, and
    // freed once.
    auto c = d().counters();
    EXPECT_EQ(c.bad_frees, 0);
    EXPECT_EQ(c.outstanding_frames, 0);
  }
}

TEST_F(VideoSrcTest, APeerThatRefusesTheNewCapsEndsTheStreamWithinTheBound) {
  d().set("paced", "0");
  auto v = videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32);
  v.switch_at = 3;
  v.switch_fourcc = NDIlib_FourCC_video_type_UYVY;
  // Half the size in both directions, which the capsfilter below cannot accept.
  v.switch_xres = 32;
  v.switch_yres = 16;
  v.switch_frame_rate_N = 30000;
  v.switch_frame_rate_D = 1001;
  addSource(v);
  // Accepts 64 × 32 and nothing else, so the first format plays and the negotiation of the second
  // one has to fail.
  Pipeline p(videoSrc() + " ! capsfilter caps=\"video/x-raw,width=64,height=32\"");
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  gint64 begin = g_get_monotonic_time();
  auto msgs = p.drainBus(5 * GST_SECOND, true);
  // Less than the five seconds given to drainBus, so the error arrived and the wait did not simply
  // run out.
  EXPECT_LT(g_get_monotonic_time() - begin, 5 * G_USEC_PER_SEC);
  EXPECT_TRUE(hasError(msgs, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED,
                       "Could not apply the new video format", "src"));
  // Shutting down has to wait for the streaming thread, so success here shows that the thread is
  // not stuck retrying the negotiation.
  EXPECT_EQ(p.setState(GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
}

// ---- faults from the network -----------------------------------------------------------------

TEST_F(VideoSrcTest, AnUnsupportedFrameMidStreamRepeatsThePreviousFrame) {
  d().set("paced", "0");
  auto v = videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32);
  v.switch_at = 3;
  // Size and rate stay the same, which leaves the FourCC as the one reason to refuse the frame.
  v.switch_fourcc = NDIlib_FourCC_video_type_NV12;
  v.switch_xres = 64;
  v.switch_yres = 32;
  v.switch_frame_rate_N = 30000;
  v.switch_frame_rate_D = 1001;
  addSource(v);
  Pipeline p(videoSrc());
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 3; ++i) {
    GstSample* s = p.pull();
    ASSERT_NE(s, nullptr);
    // The bytes are copied out so that the sample can be released before the frames are compared.
    frames.push_back(bufferBytes(s));
    gst_sample_unref(s);
  }
  // Frames 1 and 2, then the NV12 frame 3: frame 2 again.
  EXPECT_NE(frames[0], frames[1]);
  // The buffer still goes out although an error is posted for the frame; the two are checked
  // separately.
  EXPECT_EQ(frames[2], frames[1]);
  auto msgs = p.drainBus(GST_SECOND / 2, true);
  EXPECT_TRUE(hasError(msgs, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                       "Video format not supported or impossible to retreive video information from NDI frame",
                       "src"));
}

TEST_F(VideoSrcTest, WithoutAnyFrameTheBuffersAreBlack) {
  // No video at all: the placeholder's UYVY format, and black UYVY out.
  d().add_source(kSource, kUrl);
  // The timeout is short because start waits that long for a first frame before it takes the
  // placeholder.
  Pipeline p("wexndivideosrc name=src ndi-name=\"HOST (Cam)\" connect-timeout=300 timeout=100");
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  GstSample* s = p.pull();
  ASSERT_NE(s, nullptr);
  GstVideoInfo info = sampleInfo(s);
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_UYVY);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 1920);
  std::vector<uint8_t> bytes = bufferBytes(s);
  // Chroma 0x80 and luma 0x10 in UYVY order, black in limited range. All-zero bytes would show as
  // green.
  const uint8_t black[4] = {0x80, 0x10, 0x80, 0x10};
  int wrong = 0;
  for (size_t i = 0; i < bytes.size(); ++i) wrong += bytes[i] != black[i % 4];
  EXPECT_EQ(wrong, 0);
  gst_sample_unref(s);
}

TEST_F(VideoSrcTest, JunkFieldsFromTheSenderAreRefusedWithoutHarm) {
  struct Row {
    const char* what;
    uint32_t fourcc;
    // Each row makes one property of the frame unusable. The stride of 100, for example, is below
    // the 64 × 4 = 256 bytes of a BGRX line.
    int w, h, n, d, stride, flags;
  } rows[] = {
      {"N 0", NDIlib_FourCC_video_type_UYVY, 64, 32, 0, 1001, 0, 0},
      {"D 0", NDIlib_FourCC_video_type_UYVY, 64, 32, 30000, 0, 0, 0},
      {"xres 5", NDIlib_FourCC_video_type_UYVY, 5, 32, 30000, 1001, 0, 0},
      {"xres 5000", NDIlib_FourCC_video_type_BGRX, 5000, 32, 30000, 1001, 0, 0},
      {"stride below a row", NDIlib_FourCC_video_type_BGRX, 64, 32, 30000, 1001, 100, 0},
      {"no data", NDIlib_FourCC_video_type_UYVY, 64, 32, 30000, 1001, 0, NDIDOUBLE_NULL_DATA},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // First frame junk: start fails as format not supported.
    d().reset();
    auto v = videoScript(row.fourcc, row.w, row.h, row.n, row.d);
    // The stride and flags are set apart from the other values because videoScript does not take
    // them.
    v.line_stride = row.stride;
    v.flags = row.flags;
    addSource(v);
    {
      Pipeline p(videoSrc());
      EXPECT_EQ(p.setState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
      EXPECT_TRUE(hasError(p.drainBus(GST_SECOND / 2), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                           "Video format not supported", "src"));
    }
    // Junk mid-stream: the element error, the previous frame again, a sane capture wait.
    d().reset();
    d().set("paced", "0");
    auto good = videoScript(NDIlib_FourCC_video_type_UYVY, 64, 32);
    // Frame 0 is held by start and frame 1 goes out as usual, so the junk arrives when there is a
    // good frame to repeat.
    good.switch_at = 2;
    good.switch_fourcc = row.fourcc;
    good.switch_xres = row.w;
    good.switch_yres = row.h;
    good.switch_frame_rate_N = row.n;
    good.switch_frame_rate_D = row.d;
    good.switch_line_stride = row.stride;
    good.switch_flags = row.flags;
    addSource(good);
    {
      Pipeline p(videoSrc());
      ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
      // The first pull gives the good frame 1 and the later ones follow the junk. The width has to
      // stay 64 throughout, also in the rows that announce 5 or 5000.
      for (int i = 0; i < 3; ++i) {
        GstSample* s = p.pull();
        ASSERT_NE(s, nullptr);
        GstVideoInfo info = sampleInfo(s);
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 64);
        gst_sample_unref(s);
      }
      EXPECT_TRUE(hasError(p.drainBus(GST_SECOND / 2), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
                           "Video format not supported or impossible to retreive video information from NDI frame",
                           "src"));
      // The wait is derived from the frame duration. A duration taken from a junk rate such as D 0
      // would make it 0, so a positive value shows that the junk did not get in.
      EXPECT_GT(d().counters().last_video_capture_timeout_ms, 0u);
    }
    // Checked once the pipeline is destroyed: frames that were refused have to be given back just
    // like those that were used.
    expectCleanCounters();
  }
}

// ---- interop ---------------------------------------------------------------------------------

TEST_F(VideoSrcTest, FeedsAnEncodingPipeline) {
  addSource(videoScript(NDIlib_FourCC_video_type_UYVY, 320, 240));
  // videoconvert is needed because openh264enc takes 4:2:0 input and the receiver delivers 4:2:2.
  Pipeline p(videoSrc() + " ! videoconvert ! openh264enc ! h264parse ! mpegtsmux");
  ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
  int samples = 0;
  gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < end) {
    // A pull without a result in half a second ends the loop, and the count then shows whether
    // enough came out.
    GstSample* s = p.pull(GST_SECOND / 2);
    if (!s) break;
    samples++;
    gst_sample_unref(s);
  }
  // At about 30 frames a second two seconds bring some 60 frames, so the limit leaves room for the
  // encoder to start.
  EXPECT_GT(samples, 10);
  // Output can flow although an element has reported an error, so the bus is searched too.
  auto msgs = p.drainBus(0, true);
  for (const auto& m : msgs) EXPECT_NE(m.type, GST_MESSAGE_ERROR) << m.text;
}

}  // namespace
