/* Helpers shared by the project's own GStreamer elements. */
#ifndef ORU_GST_COMMON_H
#define ORU_GST_COMMON_H

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

/* GstBaseSrc get_times of a live source: the buffer's span from its PTS and
 * duration, GST_CLOCK_TIME_NONE where either is unknown. */
void gst_oru_get_times (GstBaseSrc *src, GstBuffer *buffer, GstClockTime *start,
    GstClockTime *end);

/* Adds to `element` a ghost pad made from its class's pad template `name` (the
 * class holds the template; none is made per pad), aimed at the static pad
 * `target_name` of `inner`, or without target when `inner` is NULL. Returns the
 * pad, owned by `element`. */
GstPad *gst_oru_add_ghost_pad (GstElement *element, const gchar *name,
    GstElement *inner, const gchar *target_name);

G_END_DECLS

#endif
