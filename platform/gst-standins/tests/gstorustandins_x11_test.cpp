#include "oru/gst_standins.h"

#include <gst/gst.h>
#include <gtest/gtest.h>  // before Xlib, whose macros clash with its names
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace {

bool displayExpected() {
  const char* display = g_getenv("DISPLAY");
  return display && *display;
}

TEST(StandinsX11Test, VideoSinkShowsTheVideoInAnXWindow) {
  if (!displayExpected()) {
    const char* require = g_getenv("ORU_REQUIRE_X11");
    if (require && g_strcmp0(require, "1") == 0) FAIL() << "ORU_REQUIRE_X11=1 but DISPLAY is not set";
    GTEST_SKIP() << "no X display";
  }
  // The sink checks the display with a connection it closes before ximagesink opens its
  // own; were that the server's last client, a bare server would reset in between and
  // ximagesink could not connect. The test's own connection keeps the server up meanwhile.
  std::unique_ptr<Display, int (*)(Display*)> holdConnection(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(holdConnection) << "cannot open DISPLAY " << g_getenv("DISPLAY");
  ASSERT_TRUE(oru_gst_standins_register());
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=15 ! video/x-raw,width=320,height=240,framerate=30/1 ! osxvideosink sync=false "
      "name=streaming-out-element",
      &error);
  ASSERT_EQ(error, nullptr) << error->message;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "streaming-out-element");
  ASSERT_NE(sink, nullptr);
  bool hasXImageSink = false;
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(sink));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (f && g_strcmp0(GST_OBJECT_NAME(f), "ximagesink") == 0) hasXImageSink = true;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  EXPECT_TRUE(hasXImageSink);

  GstBus* bus = gst_element_get_bus(pipeline);
  // The test command keeps its virtual display from resetting between clients
  // (Xvfb -noreset), so the sink's own connection is never refused.
  GstStateChangeReturn started = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  if (started == GST_STATE_CHANGE_FAILURE) {
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    GError* err = nullptr;
    gchar* debug = nullptr;
    if (error) gst_message_parse_error(error, &err, &debug);
    ADD_FAILURE() << "could not start: " << (err ? err->message : "no error") << " / " << (debug ? debug : "");
    if (err) g_error_free(err);
    g_free(debug);
    if (error) gst_message_unref(error);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return;
  }
  GstMessage* msg =
      gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(msg), GST_MESSAGE_EOS);
  gst_message_unref(msg);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

}  // namespace
