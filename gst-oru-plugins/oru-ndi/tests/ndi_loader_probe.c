/* Loader probe for tests: in a fresh process with the environment it was given, creates one
 * receiver, prints what loading gave and what starting it posts on the bus, and exits 0.
 * Usage: ndi_loader_probe <element>. */
#include <gst/gst.h>
#include <stdio.h>

GST_PLUGIN_STATIC_DECLARE (wexndivideosrc);
GST_PLUGIN_STATIC_DECLARE (wexndiaudiosrc);

int
main (int argc, char **argv)
{
  GstElement *pipeline, *src, *sink;
  GstBus *bus;
  GstMessage *msg;
  guint connect_timeout = 0;

  if (argc < 2)
    return 2;
  gst_init (NULL, NULL);
  GST_PLUGIN_STATIC_REGISTER (wexndivideosrc);
  GST_PLUGIN_STATIC_REGISTER (wexndiaudiosrc);

  src = gst_element_factory_make (argv[1], "src");
  if (src == NULL)
    return 3;
  g_object_get (src, "connect-timeout", &connect_timeout, NULL);
  printf ("connect-timeout=%u\n", connect_timeout);
  fflush (stdout);
  g_object_set (src, "ndi-name", "HOST (Cam)", "connect-timeout", 200, "timeout", 200, NULL);

  pipeline = gst_pipeline_new (NULL);
  sink = gst_element_factory_make ("fakesink", NULL);
  gst_bin_add_many (GST_BIN (pipeline), src, sink, NULL);
  gst_element_link (src, sink);
  printf ("start=%s\n", gst_element_set_state (pipeline, GST_STATE_PAUSED) ==
      GST_STATE_CHANGE_FAILURE ? "failed" : "ok");
  bus = gst_element_get_bus (pipeline);
  while ((msg = gst_bus_pop_filtered (bus, GST_MESSAGE_ERROR)) != NULL) {
    GError *err = NULL;
    gst_message_parse_error (msg, &err, NULL);
    printf ("error from %s: %s\n", GST_MESSAGE_SRC_NAME (msg), err->message);
    g_error_free (err);
    gst_message_unref (msg);
  }
  fflush (stdout);
  gst_object_unref (bus);
  gst_element_set_state (pipeline, GST_STATE_NULL);
  gst_object_unref (pipeline);
  return 0;
}
