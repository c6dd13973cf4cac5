/*
 * Gives live sources a buffer's clock span and gives bins their ghost pads, built from pad
 * templates that the element's class must already hold.
 */
#include "oru/gst_common.h"

void
gst_oru_get_times (GstBaseSrc *src, GstBuffer *buffer, GstClockTime *start,
    GstClockTime *end)
{
  GstClockTime time = GST_BUFFER_PTS (buffer);
  GstClockTime duration = GST_BUFFER_DURATION (buffer);

  (void) src;
  *start = GST_CLOCK_TIME_NONE;
  *end = GST_CLOCK_TIME_NONE;
  if (GST_CLOCK_TIME_IS_VALID (time)) {
    *start = time;
    /* The end needs both values: a PTS of 2 s with an unknown duration gives a start of 2 s and no
       end. */
    if (GST_CLOCK_TIME_IS_VALID (duration))
      *end = time + duration;
  }
}

GstPad *
gst_oru_add_ghost_pad (GstElement *element, const gchar *name,
    GstElement *inner, const gchar *target_name)
{
  GstPadTemplate *templ
      = gst_element_class_get_pad_template (GST_ELEMENT_GET_CLASS (element),
          name);
  GstPad *ghost = gst_ghost_pad_new_no_target_from_template (name, templ);

  if (inner) {
    GstPad *target = gst_element_get_static_pad (inner, target_name);
    gst_ghost_pad_set_target (GST_GHOST_PAD (ghost), target);
    gst_object_unref (target);
  }
  gst_element_add_pad (element, ghost);
  return ghost;
}
