#include "oru/gst_standins.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
// Declares the registration function of a plugin linked into the test; the first fragment names
// its oruvideoscale element.
GST_PLUGIN_STATIC_DECLARE(oruvideoscale);
}

namespace {

// The setup is per suite, not per test, because element registration holds for the whole process.
// Every test depends on it to find the factories by name.
class StandinsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Headless: osxvideosink must fall back to its discarding sink.
    g_unsetenv("DISPLAY");
    ASSERT_TRUE(oru_gst_standins_register());
    gst_plugin_oruvideoscale_register();
  }
};

// First child of a bin made by the given factory, or nullptr. Returns a new reference.
GstElement* childByFactory(GstBin* bin, const char* factory) {
  GstIterator* it = gst_bin_iterate_recurse(bin);
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  // Stops at the first match, at the end and also when the iterator asks for a resync, so the
  // bin's children must not change during the search.
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* e = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* f = gst_element_get_factory(e);
    // The GValue holds the iterator's reference and gives it up at the reset below, so a match
    // needs one of its own to outlive the loop.
    if (f && g_strcmp0(GST_OBJECT_NAME(f), factory) == 0) found = GST_ELEMENT(gst_object_ref(e));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

GstElement* makeElement(const char* description) {
  GError* error = nullptr;
  GstElement* e = gst_parse_launch(description, &error);
  EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  return e;
}

struct FragmentCase {
  const char* what;
  const char* description;  // ends in a sink named "out", except for sinks under test
  // Least number of probe calls expected. A buffer list counts as one, however many buffers it
  // holds.
  int minBuffers;
};

// Runs on a streaming thread while the test thread reads the count, hence the atomic. Returning OK
// lets the data go on unchanged.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<std::atomic<int>*>(data)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

// The engine's default fragments, fed by live test sources.
TEST_F(StandinsTest, DefaultFragmentsRunFromLiveSources) {
  // The live sources produce in real time, so the counts translate into running time: 15 buffers
  // at 30 frames per second are half a second of video, and 20 AAC frames of 1024 samples at 48000
  // Hz are about 0.43 s. In the playback case "out" is an identity in front of the sink under
  // test, so the buffers are counted just before they enter it.
  const FragmentCase cases[] = {
      {"H.264 video encoding",
       "videotestsrc is-live=true ! video/x-raw,format=v210,width=1280,height=720,framerate=30/1 ! videoconvert ! "
       "oruvideoscale n-threads=4 max-width=3840 max-height=2160 ! videoscale n-threads=4 add-borders=true ! queue "
       "max-size-buffers=1 ! queue ! videorate drop-only=0 name=video-rate-element ! "
       "video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1 ! videoconvert ! vtenc_h264 max-keyframe-interval=30 "
       "bitrate=5000 realtime=true allow-frame-reordering=false name=video-encoding-element ! h264parse "
       "config-interval=-1 ! identity name=video-encoding-identity-out ! queue max-size-buffers=3 max-size-bytes=0 "
       "leaky=no name=video-encoding-queue-out ! fakesink name=out",
       15},
      {"H.264 hardware encoder",
       "videotestsrc is-live=true ! video/x-raw,width=640,height=360,framerate=30/1 ! videoconvert ! vtenc_h264_hw "
       "max-keyframe-interval=30 bitrate=2000 realtime=true allow-frame-reordering=false ! h264parse ! fakesink "
       "name=out",
       15},
      {"AAC audio encoding",
       "audiotestsrc is-live=true ! audio/x-raw,format=S32LE,rate=48000,channels=2 ! audioresample ! audioconvert ! "
       "audio/x-raw, format=S16LE, rate=48000 ! audioconvert ! audiorate name=audio-rate-element ! fdkaacenc  "
       "bitrate=64000 name=audio-encoding-element ! identity name=audio-encoding-identity-out ! queue "
       "max-size-buffers=3 max-size-bytes=0 leaky=no name=audio-encoding-queue-out ! fakesink name=out",
       20},
      {"AAC and H.264 into MPEG-TS",
       "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! vtenc_h264 "
       "bitrate=1000 ! h264parse config-interval=-1 ! queue ! mpegtsmux alignment=7 name=muxer ! fakesink name=out "
       "audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! fdkaacenc  bitrate=64000 ! "
       "queue ! muxer.",
       10},
      {"AAC and H.264 into FLV",
       "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! vtenc_h264 "
       "bitrate=1000 ! h264parse ! queue ! flvmux streamable=true name=muxer ! fakesink name=out "
       "audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! fdkaacenc  bitrate=64000 ! "
       "queue ! muxer.",
       10},
      {"local playback",
       "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! identity name=out ! "
       "osxvideosink sync=false name=streaming-out-element",
       15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GstElement* pipeline = makeElement(c.description);
    ASSERT_NE(pipeline, nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    ASSERT_NE(out, nullptr);
    // Works for each case because both fakesink and identity have a static pad named "sink".
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    std::atomic<int> buffers{0};
    // mpegtsmux pushes buffer lists.
    gst_pad_add_probe(pad, (GstPadProbeType)(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      countBuffer, &buffers, nullptr);
    // A live pipeline may answer with ASYNC or NO_PREROLL, so only an outright failure is ruled
    // out.
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Runs until the sink saw enough buffers, at most 5 s; an error ends it at once. The
    // encoders announce their latency once they know their caps, as a live application
    // must handle.
    GstMessage* msg = nullptr;
    // 50 turns of at most 100 ms give the 5 s limit. A latency message ends its turn early, which
    // can only shorten the total.
    for (int i = 0; i < 50 && !msg && buffers.load() < c.minBuffers; ++i) {
      msg = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                       (GstMessageType)(GST_MESSAGE_ERROR | GST_MESSAGE_LATENCY));
      if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_LATENCY) {
        gst_bin_recalculate_latency(GST_BIN(pipeline));
        gst_message_unref(msg);
        // Without this the loop would end and the latency message would be taken for an error
        // below.
        msg = nullptr;
      }
    }
    // Latency messages were cleared in the loop, so a message still held here is an error.
    if (msg) {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      ADD_FAILURE() << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << ": " << error->message;
      g_error_free(error);
      gst_message_unref(msg);
    }
    // Stops the streaming threads before the final count is read and before the counter, which
    // lives in this scope, goes away. Elements also have to be in the NULL state before their last
    // reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    EXPECT_GE(buffers.load(), c.minBuffers);
    gst_object_unref(bus);
    gst_object_unref(pad);
    gst_object_unref(out);
    gst_object_unref(pipeline);
  }
}

struct VtEncCase {
  const char* properties;
  guint bitrate;
  guint gopSize;
  gint complexity;
};

TEST_F(StandinsTest, H264StandInMapsItsPropertiesOntoOpenh264) {
  // 5000 and 64 kbit/s become 5000000 and 64000 bit/s; the largest guint times 1000 no longer fits
  // and is held at G_MAXUINT. The last case leaves out realtime, so its complexity of 1 comes from
  // the default, FALSE.
  const VtEncCase cases[] = {
      {"bitrate=5000 max-keyframe-interval=30 realtime=true", 5000000u, 30u, 0},
      {"bitrate=4294967295 max-keyframe-interval=60 realtime=false", G_MAXUINT, 60u, 1},
      {"bitrate=64 max-keyframe-interval=1 allow-frame-reordering=false", 64000u, 1u, 1},
  };
  // Both names run through the same cases, because the hardware form is expected to inherit the
  // whole mapping.
  for (const char* factory : {"vtenc_h264", "vtenc_h264_hw"}) {
    for (const auto& c : cases) {
      const std::string description = std::string(factory) + " " + c.properties;
      SCOPED_TRACE(description);
      GstElement* bin = makeElement(description.c_str());
      ASSERT_NE(bin, nullptr);
      GstElement* enc = childByFactory(GST_BIN(bin), "openh264enc");
      ASSERT_NE(enc, nullptr);
      guint bitrate = 0, gop = 0;
      // Starting at -1 keeps a value that was never read from matching an expected 0 or 1.
      gint complexity = -1, rateControl = -1;
      g_object_get(enc, "bitrate", &bitrate, "gop-size", &gop, "complexity", &complexity, "rate-control",
                   &rateControl, nullptr);
      EXPECT_EQ(bitrate, c.bitrate);
      EXPECT_EQ(gop, c.gopSize);
      EXPECT_EQ(complexity, c.complexity);
      EXPECT_EQ(rateControl, 1);  // bitrate
      gst_object_unref(enc);
      gst_object_unref(bin);
    }
  }
}

TEST_F(StandinsTest, UnknownPropertyFailsTheParse) {
  for (const char* description : {"vtenc_h264 quality=1", "fdkaacenc quality=1", "osxvideosink fullscreen=true"}) {
    GError* error = nullptr;
    GstElement* e = gst_parse_launch(description, &error);
    EXPECT_NE(error, nullptr) << description;
    if (error) {
      EXPECT_TRUE(g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_NO_SUCH_PROPERTY)) << error->message;
      g_error_free(error);
    }
    // An element can be returned in spite of the error and then has to be released as well.
    if (e) gst_object_unref(e);
  }
}

// GStreamer ties a factory to the element's type. If both names were registered with one type, the
// two instances could not report different factories, so this test guards the separate derived
// type.
TEST_F(StandinsTest, HardwareEncoderReportsItsOwnFactory) {
  GstElement* hw = gst_element_factory_make("vtenc_h264_hw", nullptr);
  GstElement* sw = gst_element_factory_make("vtenc_h264", nullptr);
  ASSERT_NE(hw, nullptr);
  ASSERT_NE(sw, nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(hw)), "vtenc_h264_hw");
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(sw)), "vtenc_h264");
  EXPECT_TRUE(g_type_is_a(G_OBJECT_TYPE(hw), G_OBJECT_TYPE(sw)));  // the hardware form derives from the software one
  gst_object_unref(hw);
  gst_object_unref(sw);
}

TEST_F(StandinsTest, AacStandInPassesTheBitrateInBitsPerSecond) {
  GstElement* bin = makeElement("fdkaacenc  bitrate=96000");
  ASSERT_NE(bin, nullptr);
  GstElement* enc = childByFactory(GST_BIN(bin), "avenc_aac");
  if (!enc) enc = childByFactory(GST_BIN(bin), "voaacenc");
  ASSERT_NE(enc, nullptr);
  gint bitrate = 0;
  g_object_get(enc, "bitrate", &bitrate, nullptr);
  EXPECT_EQ(bitrate, 96000);
  gst_object_unref(enc);
  gst_object_unref(bin);
}

TEST_F(StandinsTest, VideoSinkWithoutDisplayDiscardsAndForwardsSync) {
  GstElement* bin = makeElement("osxvideosink sync=false");
  ASSERT_NE(bin, nullptr);
  GstElement* fake = childByFactory(GST_BIN(bin), "fakevideosink");
  ASSERT_NE(fake, nullptr);
  // A search without a match returns no reference, so there is nothing to release here.
  EXPECT_EQ(childByFactory(GST_BIN(bin), "ximagesink"), nullptr);
  // Starts as TRUE so that a FALSE afterwards must have been read from the child.
  gboolean sync = TRUE;
  g_object_get(fake, "sync", &sync, nullptr);
  EXPECT_FALSE(sync);
  EXPECT_TRUE(GST_OBJECT_FLAG_IS_SET(bin, GST_ELEMENT_FLAG_SINK));
  gst_object_unref(fake);
  gst_object_unref(bin);
}

// An inner element's error reaches the bus under the stand-in's own name, so that
// errors are routed by the names the pipeline descriptions give.
TEST_F(StandinsTest, ChildErrorsArePostedUnderTheStandInsName) {
  for (const char* factory : {"vtenc_h264", "vtenc_h264_hw", "fdkaacenc", "osxvideosink"}) {
    SCOPED_TRACE(factory);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* standin = gst_element_factory_make(factory, "streaming-out-element");
    ASSERT_NE(standin, nullptr);
    gst_bin_add(GST_BIN(pipeline), standin);
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(standin));
    GValue item = G_VALUE_INIT;
    ASSERT_EQ(gst_iterator_next(it, &item), GST_ITERATOR_OK);
    GstElement* child = GST_ELEMENT(g_value_get_object(&item));
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED, "Could not connect");
    gst_element_post_message(child, gst_message_new_error(GST_OBJECT(child), error, "inner debug"));
    g_error_free(error);
    // Drops the reference that kept child valid; it must not be used after this.
    g_value_unset(&item);
    gst_iterator_free(it);

    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(msg, nullptr);
    // Compares the source object itself and not just its name.
    EXPECT_EQ(GST_MESSAGE_SRC(msg), GST_OBJECT(standin));
    GError* got = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg, &got, &debug);
    EXPECT_STREQ(got->message, "Could not connect");
    EXPECT_TRUE(g_error_matches(got, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED));
    EXPECT_STREQ(debug, "inner debug");
    // The rebuilt error must replace the child's one. A second message would mean that both were
    // passed on.
    EXPECT_EQ(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR), nullptr);
    g_error_free(got);
    g_free(debug);
    gst_message_unref(msg);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
  }
}

TEST_F(StandinsTest, RegistrationLeavesExistingFactoriesAlone) {
  // A second registration neither fails nor replaces anything.
  ASSERT_TRUE(oru_gst_standins_register());
  std::vector<std::string> installed;
  for (const char* const* p = oru_gst_standin_elements(); *p; ++p) installed.emplace_back(*p);
  // Compares the whole list, so the order of the registration table counts and a name added twice
  // by the second call would show. It also expects that no real element of these names is
  // installed, since such a name would be missing from the list.
  EXPECT_EQ(installed, (std::vector<std::string>{"vtenc_h264", "vtenc_h264_hw", "fdkaacenc", "osxvideosink"}));
}

}  // namespace
