/* Helpers shared by the NDI video and audio receivers. */
#include "wexndiutil.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Written to stdout rather than the GStreamer log, so it shows at any debug level. The flush makes
   it appear at once even when stdout is redirected and buffered. */
static void
ndiutil_print_reinstall (void)
{
  printf (
      "Please re-install the NewTek NDI Runtimes from " WEX_NDI_RUNTIME_ADDRESS
      " to use this application.\n");
  fflush (stdout);
}

/* The three failures leave different states. If dlopen fails, *handle becomes NULL and *table is
   not touched. If the entry point or table is missing, both are cleared. If initialize answers
   FALSE, both stay set, so the handle still has to go to ndiutil_close_ndi_library. */
gboolean
ndiutil_load_ndi_library (void **handle, const NDIlib_v4 **table)
{
  /* Unset or empty leaves ORU_NDI_RUNTIME_FILE_NAME with no folder in front, and dlopen then
     applies its own search rules. With /opt/ndi the path becomes /opt/ndi/ followed by that name. */
  const gchar *dir = g_getenv ("NDI_RUNTIME_DIR_V6");
  gchar *path;
  NDIlib_v4_load_fn load;

  g_return_val_if_fail (handle != NULL && table != NULL, FALSE);

  /* A folder given without its trailing separator gets one. */
  if (dir == NULL || dir[0] == '\0')
    path = g_strdup (dir ? dir : "");
  else if (g_str_has_suffix (dir, "/"))
    path = g_strdup (dir);
  else
    path = g_strconcat (dir, "/", NULL);
  {
    gchar *full = g_strconcat (path, ORU_NDI_RUNTIME_FILE_NAME, NULL);
    g_free (path);
    path = full;
  }

  *handle = dlopen (path, RTLD_LOCAL | RTLD_LAZY);
  g_free (path);
  if (*handle == NULL) {
    ndiutil_print_reinstall ();
    return FALSE;
  }

  load = (NDIlib_v4_load_fn) dlsym (*handle, ORU_NDI_LOAD_SYMBOL);
#ifdef ORU_NDI_TABLE_MARKER_SYMBOL
  /* The reduced table declared here matches only the project's test runtime:
   * any other library of that name is treated as missing rather than misread.
   */
  if (load != NULL) {
    const int *abi = (const int *) dlsym (*handle, ORU_NDI_TABLE_MARKER_SYMBOL);
    if (abi == NULL || *abi != ORU_NDI_TABLE_ABI)
      load = NULL;
  }
#endif
  /* The short circuit keeps load from being called when it is NULL, so a missing symbol, a
     rejected marker and a NULL table all end in the same cleanup. */
  if (load == NULL || (*table = load ()) == NULL) {
    dlclose (*handle);
    *handle = NULL;
    *table = NULL;
    ndiutil_print_reinstall ();
    return FALSE;
  }

  /* The library stays open on this failure because *table came from it. */
  if (!(*table)->initialize ()) {
    printf ("Cannot run NDI.\n");
    fflush (stdout);
    return FALSE;
  }
  return TRUE;
}

/* A table obtained from this handle must not be used afterwards: its functions live in the library
   being closed. */
void
ndiutil_close_ndi_library (void *handle)
{
  if (handle != NULL)
    dlclose (handle);
}

/* Matches substrings without regard to ASCII case, in order: a name holding both "ndi hx camera"
   and "mevo" gets TIMESTAMP. "MEVO-1 (Main)" gets TIMECODE, and a NULL name falls through to
   RECEIVED_TIME. The result replaces AUTO in *mode, so a second call changes nothing. */
void
ndiutil_auto_detect_timestamp_mode (const gchar *ndi_name, gint *mode)
{
  gchar *lower;

  if (mode == NULL || *mode != WEX_NDI_TIMESTAMP_AUTO)
    return;
  lower = g_ascii_strdown (ndi_name ? ndi_name : "", -1);
  if (strstr (lower, "ndi hx camera") != NULL)
    *mode = WEX_NDI_TIMESTAMP_TIMESTAMP;
  else if (strstr (lower, "mevo") != NULL)
    *mode = WEX_NDI_TIMESTAMP_TIMECODE;
  else
    *mode = WEX_NDI_TIMESTAMP_RECEIVED_TIME;
  g_free (lower);
}

/* Relies on a frame that has passed ndiutil_video_frame_is_sane, as stride and data are not
   checked again here. dest must have room for plane 0 as info describes it. */
gboolean
ndiutil_copy_video_frame (const NDIlib_video_frame_v2_t *frame,
    const GstVideoInfo *info, guint8 *dest)
{
  gint out_stride, in_stride, rows, y;

  g_assert (frame != NULL && info != NULL && dest != NULL);

  out_stride = GST_VIDEO_INFO_PLANE_STRIDE (info, 0);
  in_stride = frame->line_stride_in_bytes;
  /* A taller frame loses its bottom rows; a shorter one leaves the remaining rows of dest as they
     were. */
  rows = MIN (frame->yres, (gint) GST_VIDEO_INFO_HEIGHT (info));

  if (frame->FourCC == NDIlib_FourCC_video_type_P216
      || frame->FourCC == NDIlib_FourCC_video_type_PA16) {
    /* 16-bit planar 4:2:2 (Y plane, then the interleaved Cb Cr plane) into
     * v216, whose 16-bit words are little-endian like the runtime's: no swap.
     */
    const guint8 *y_plane = frame->p_data;
    /* The chroma plane starts after all the rows the sender has, so the offset uses frame->yres
       and not the clamped rows. With 1080 rows of 3840 bytes it is 4147200. The gsize cast keeps
       the product out of int range limits. */
    const guint8 *uv_plane = frame->p_data + (gsize) frame->yres * in_stride;
    for (y = 0; y < rows; y++) {
      const guint16 *y_row
          = (const guint16 *) (y_plane + (gsize) y * in_stride);
      const guint16 *uv_row
          = (const guint16 *) (uv_plane + (gsize) y * in_stride);
      guint16 *out = (guint16 *) (dest + (gsize) y * out_stride);
      gint k;
      /* Each step reads two bytes from either plane and writes four, giving Cb Y0 Cr Y1 and so on.
         For a width of 1920, an input stride of 3840 and an output stride of 7680 both end the
         loop at k = 1920. The smaller stride decides, so neither row is overrun. */
      for (k = 0; 4 * k < out_stride && 2 * k < in_stride; k++) {
        out[2 * k] = uv_row[k];
        out[2 * k + 1] = y_row[k];
      }
    }
  } else {
    /* Strides may differ through padding, hence a copy per row, limited to the shorter one, rather
       than one block copy. */
    gint row_bytes = MIN (in_stride, out_stride);
    for (y = 0; y < rows; y++)
      memcpy (dest + (gsize) y * out_stride,
          frame->p_data + (gsize) y * in_stride, row_bytes);
  }
  return TRUE;
}

void
ndiutil_fill_black (const GstVideoInfo *info, guint8 *dest, gsize size)
{
  static const guint8 uyvy[4] = { 0x80, 0x10, 0x80, 0x10 };
  static const guint8 rgbx[4] = { 0x00, 0x00, 0x00, 0xff };
  static const guint8 v216[8]
      = { 0x00, 0x80, 0x00, 0x10, 0x00, 0x80, 0x00, 0x10 };
  /* Any format not named in the switch is filled with the UYVY pattern. */
  const guint8 *pattern = uyvy;
  gsize len = 4, i;

  switch (GST_VIDEO_INFO_FORMAT (info)) {
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_BGRx:
      pattern = rgbx;
      break;
    case GST_VIDEO_FORMAT_v216:
      pattern = v216;
      len = 8;
      break;
    default:
      break;
  }
  /* The pattern runs over the whole buffer, row padding included, without looking at strides. It
     therefore stays in step from row to row only when the stride is a multiple of len. A tail
     shorter than one pattern is zeroed: size 10 with len 8 gives one pattern and two zero bytes. */
  for (i = 0; i + len <= size; i += len)
    memcpy (dest + i, pattern, len);
  if (i < size)
    memset (dest + i, 0, size - i);
}

/* Smallest stride that holds one row: 7680 bytes for 1920 pixels in the 32-bit formats, 3840
   otherwise, which also fits one row of either plane of P216. xres must already be range checked
   so that the product cannot overflow. */
static gint
ndiutil_min_row_bytes (const NDIlib_video_frame_v2_t *frame)
{
  switch (frame->FourCC) {
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
      return 4 * frame->xres;
    default:
      return 2 * frame->xres;
  }
}

gboolean
ndiutil_video_frame_is_sane (const NDIlib_video_frame_v2_t *frame)
{
  /* Both parts must be positive so that the rate and its inverse, the frame duration, exist. */
  if (frame->frame_rate_N <= 0 || frame->frame_rate_D <= 0)
    return FALSE;
  /* Has to come before the stride check, which multiplies xres: at most 4 * 4096 = 16384. */
  if (frame->xres < 16 || frame->xres > 4096 || frame->yres < 16
      || frame->yres > 4096)
    return FALSE;
  /* Negative strides fail here too, since the minimum is positive by now. */
  if (frame->line_stride_in_bytes < ndiutil_min_row_bytes (frame))
    return FALSE;
  return frame->p_data != NULL;
}

gboolean
ndiutil_audio_frame_is_sane (const NDIlib_audio_frame_v2_t *frame)
{
  if (frame->sample_rate < 8000 || frame->sample_rate > 96000)
    return FALSE;
  if (frame->no_channels < 1 || frame->no_channels > 64)
    return FALSE;
  if (frame->no_samples < 1 || frame->no_samples > 96000)
    return FALSE;
  /* Samples are four bytes each and the stride spans one channel, so 1600 samples need at least
     6400 bytes. The limit on no_samples above keeps the product at 384000 or less. */
  if (frame->channel_stride_in_bytes < 4 * frame->no_samples)
    return FALSE;
  return frame->p_data != NULL;
}

GstClockTime
ndiutil_ndi_time_to_gst (gint64 ndi_time)
{
  /* The upper bound keeps the multiplication by 100 within 64 bits and also catches INT64_MAX,
     which NDI uses for an undefined time. A value of 10000000 becomes 1000000000 ns, one second. */
  if (ndi_time < 0 || ndi_time > G_MAXINT64 / 100)
    return GST_CLOCK_TIME_NONE;
  return (GstClockTime) ndi_time * 100;
}

/* Blocks the calling thread while it searches, and destroys the finder on each way out once it
   exists. On entry *source_name and *source_url must be NULL or g_malloc memory, because they are
   freed before being replaced. They must outlive the use of settings, which points at them. */
gboolean
ndiutil_find_and_connect (GstElement *element, GstDebugCategory *cat,
    const NDIlib_v4 *lib, const gchar *ndi_name, guint connect_timeout,
    NDIlib_recv_create_v3_t *settings, gchar **source_name, gchar **source_url,
    gint *timestamp_mode, NDIlib_recv_instance_t *receiver)
{
  NDIlib_find_instance_t finder;
  /* Points into the finder's own list, so it is valid only until the finder is queried again or
     destroyed. Leaving the loop as soon as it is set keeps it usable for the copies below. */
  const NDIlib_source_t *chosen = NULL;
  gint64 begin;

  finder = lib->find_create_v2 (NULL);
  if (finder == NULL) {
    GST_ELEMENT_ERROR (element, RESOURCE, FAILED,
        ("Impossible to create the NDI finder"),
        ("Impossible to create the NDI finder"));
    return FALSE;
  }
  GST_CAT_LOG_OBJECT (cat, element,
      "Looking for the NDI source %s on the network", ndi_name);

  begin = g_get_monotonic_time ();
  for (;;) {
    /* Waits up to a second for the list of sources to change; without a change only the timeout is
       checked. */
    if (lib->find_wait_for_sources (finder, 1000)) {
      uint32_t count = 0, i;
      const NDIlib_source_t *sources
          = lib->find_get_current_sources (finder, &count);
      GST_CAT_LOG_OBJECT (cat, element, "NDI source(s) found [%i]",
          (gint) count);
      for (i = 0; sources != NULL && i < count; i++) {
        GST_CAT_LOG_OBJECT (cat, element,
            "NDI source [%u]: name [%s] URL [%s] ", i + 1,
            GST_STR_NULL (sources[i].p_ndi_name),
            GST_STR_NULL (sources[i].p_url_address));
        /* Exact, case-sensitive match; the last of several wins. */
        if (sources[i].p_ndi_name
            && strcmp (sources[i].p_ndi_name, ndi_name) == 0)
          chosen = &sources[i];
      }
      if (chosen) {
        GST_CAT_LOG_OBJECT (cat, element, "Requested NDI source [%s] found",
            ndi_name);
        break;
      }
    }
    /* Checked after each round, so a timeout of 0 still gets one look, and 1500 ms without any
       source ends after the second round, at about 2000 ms. */
    if ((g_get_monotonic_time () - begin) / 1000 >= (gint64) connect_timeout) {
      lib->find_destroy (finder);
      GST_ELEMENT_ERROR (element, RESOURCE, NOT_FOUND,
          ("Requested NDI source [%s] not found", ndi_name),
          ("Requested NDI source [%s] not found", ndi_name));
      return FALSE;
    }
  }

  /* The finder's list dies with the finder: the settings point at our own
   * copies. */
  g_free (*source_name);
  /* Until the two assignments to settings below, its source may still point at the strings just
     freed. A sender without a URL gives NULL here, as g_strdup passes NULL through. */
  g_free (*source_url);
  *source_name = g_strdup (chosen->p_ndi_name);
  *source_url = g_strdup (chosen->p_url_address);
  settings->source_to_connect_to.p_ndi_name = *source_name;
  settings->source_to_connect_to.p_url_address = *source_url;

  *receiver = lib->recv_create_v3 (settings);
  /* The copies and settings stay filled on this failure; another call frees and replaces them. */
  if (*receiver == NULL) {
    GST_ELEMENT_ERROR (element, RESOURCE, FAILED,
        ("Impossible to create the NDI receiver"),
        ("Impossible to create the NDI receiver"));
    lib->find_destroy (finder);
    return FALSE;
  }

  if (*timestamp_mode == WEX_NDI_TIMESTAMP_AUTO) {
    ndiutil_auto_detect_timestamp_mode (ndi_name, timestamp_mode);
    GST_CAT_LOG_OBJECT (cat, element,
        "timestamp mode automatically set to [%i]", *timestamp_mode);
  }
  lib->recv_connect (*receiver, &settings->source_to_connect_to);
  lib->find_destroy (finder);
  return TRUE;
}

GstClockTime
ndiutil_running_time (GstElement *element)
{
  GstClock *clock = gst_element_get_clock (element);
  GstClockTime now, base;

  if (clock == NULL)
    return GST_CLOCK_TIME_NONE;
  now = gst_clock_get_time (clock);
  gst_object_unref (clock);
  base = gst_element_get_base_time (element);
  /* The times are unsigned: a clock still behind the base time would wrap to a huge value. With
     now at 12 s and base at 10 s the result is 2 s. */
  if (!GST_CLOCK_TIME_IS_VALID (now) || !GST_CLOCK_TIME_IS_VALID (base)
      || now < base)
    return GST_CLOCK_TIME_NONE;
  return now - base;
}

/* The element must be a GstBaseSrc, since the macro reads its source pad. A flushing pad is the
   sign for the waits below to give up. */
static gboolean
ndiutil_flushing (GstElement *element)
{
  GstPad *pad = GST_BASE_SRC_PAD (element);
  return GST_PAD_IS_FLUSHING (pad);
}

gboolean
ndiutil_set_state (GstElement *element, GstDebugCategory *cat, GstState state,
    const gchar *state_name)
{
  /* One deadline covers both waits, so lock and state change together get about a second. */
  gint64 deadline = g_get_monotonic_time () + WEX_NDI_WAIT_BOUND_US;
  GstStateChangeReturn ret;

  /* The state lock is held by an application thread that is changing the
   * pipeline's state (and may be waiting for this streaming thread): never
   * block on it. */
  while (!g_rec_mutex_trylock (GST_STATE_GET_LOCK (element))) {
    if (ndiutil_flushing (element) || g_get_monotonic_time () >= deadline)
      return FALSE;
    g_usleep (WEX_NDI_WAIT_STEP_US);
  }
  /* The state lock is recursive, so gst_element_set_state can take it again in this thread. It is
     released before the polling below so that other threads can change the state meanwhile. */
  ret = gst_element_set_state (element, state);
  g_rec_mutex_unlock (GST_STATE_GET_LOCK (element));

  if (ret == GST_STATE_CHANGE_FAILURE) {
    GST_CAT_WARNING_OBJECT (cat, element,
        "Couldn't set the pipeline state to %s", state_name);
    for (;;) {
      GstState current = GST_STATE_VOID_PENDING;
      GST_CAT_WARNING_OBJECT (cat, element,
          "Waiting for element to go to the %s state", state_name);
      g_usleep (WEX_NDI_WAIT_STEP_US);
      /* A timeout of zero only reads the present state; the pause comes from the sleep above. */
      gst_element_get_state (element, &current, NULL, 0);
      if (current == state)
        break;
      if (ndiutil_flushing (element) || g_get_monotonic_time () >= deadline)
        return FALSE;
    }
  } else if (ret == GST_STATE_CHANGE_ASYNC) {
    /* Only logged: the function still returns TRUE for an asynchronous change. */
    GST_CAT_ERROR_OBJECT (cat, element, "Async not supported");
  }
  return TRUE;
}

gboolean
ndiutil_update_caps (GstBaseSrc *src, GstDebugCategory *cat, GstCaps *caps)
{
  GstPad *pad = GST_BASE_SRC_PAD (src);
  gint64 deadline = g_get_monotonic_time () + WEX_NDI_WAIT_BOUND_US;
  gboolean ok = TRUE;

  /* A refused event does not end the call. The result depends only on whether the peer's caps
     become equal to these. The caller keeps its reference to caps. */
  if (!gst_pad_push_event (pad, gst_event_new_caps (caps)))
    GST_CAT_ERROR_OBJECT (cat, src, "Couldn't update capacities");

  for (;;) {
    /* Fetched anew in each round, as the peer may be relinked while waiting; both references are
       dropped before the sleep. */
    GstPad *peer = gst_pad_get_peer (pad);
    GstCaps *current = peer ? gst_pad_get_current_caps (peer) : NULL;
    gboolean same = current != NULL && gst_caps_is_equal (current, caps);
    if (current)
      gst_caps_unref (current);
    if (peer)
      gst_object_unref (peer);
    if (same)
      break;
    /* Tested after the comparison, so caps the peer already has count as success even on a
       flushing pad. */
    if (GST_PAD_IS_FLUSHING (pad) || g_get_monotonic_time () >= deadline) {
      ok = FALSE;
      break;
    }
    GST_CAT_ERROR_OBJECT (cat, src, "Waiting for capacities update");
    g_usleep (WEX_NDI_WAIT_STEP_US);
  }
  return ok;
}

gboolean
ndiutil_answer_latency (GstBaseSrc *src, GstDebugCategory *cat, GstQuery *query,
    gint mode, GstClockTime duration)
{
  GstClockTime min, max;

  if (!GST_CLOCK_TIME_IS_VALID (duration))
    return FALSE;
  /* At 40 ms per frame the answer is 40 to 200 ms, or 0 to 200 ms in timecode mode. An unknown
     duration returned earlier, leaving the query as it was. */
  min = mode == WEX_NDI_TIMESTAMP_TIMECODE ? 0 : duration;
  max = 5 * duration;
  GST_CAT_LOG_OBJECT (cat, src,
      "Set latency to: {min %" GST_TIME_FORMAT ", max %" GST_TIME_FORMAT "}",
      GST_TIME_ARGS (min), GST_TIME_ARGS (max));
  gst_query_set_latency (query, TRUE, min, max);
  return TRUE;
}

/* values must be a static array that ends with a zeroed entry: GLib keeps the pointer rather than
   a copy. */
GType
ndiutil_register_enum (const gchar *name, const GEnumValue *values)
{
  GType existing = g_type_from_name (name);
  if (existing != 0) {
    /* Already registered by this process's first call; anything else is a
     * clash. */
    if (G_TYPE_IS_ENUM (existing)) {
      GEnumClass *klass = g_type_class_ref (existing);
      /* Compares the address of the table, not its contents. An enumeration of the same name with
         another table is therefore a clash as well, and yields G_TYPE_INVALID. */
      gboolean ours = klass->values == values;
      g_type_class_unref (klass);
      if (ours)
        return existing;
    }
    g_critical ("GType name '%s' is already taken by another type", name);
    return G_TYPE_INVALID;
  }
  return g_enum_register_static (name, values);
}

gboolean
ndiutil_init_source (GstBaseSrc *src, GstDebugCategory *cat, void **handle,
    const NDIlib_v4 **table)
{
  if (!ndiutil_load_ndi_library (handle, table)) {
    /* Nobody hears this yet (no bus before the element joins a pipeline); start
     * reports the failure again. */
    GST_ELEMENT_ERROR (src, RESOURCE, FAILED,
        ("Impossible to load NDI library"), ("Impossible to load NDI library"));
    GST_CAT_WARNING_OBJECT (cat, src, "Impossible to load NDI library");
    return FALSE;
  }
  /* Being live, the source produces no data in PAUSED. With do-timestamp off the base class leaves
     buffer times alone, so the element has to set them itself. */
  gst_base_src_set_live (src, TRUE);
  gst_base_src_set_format (src, GST_FORMAT_TIME);
  gst_base_src_set_do_timestamp (src, FALSE);
  return TRUE;
}

gboolean
ndiutil_can_start (GstElement *element, GstDebugCategory *cat, gboolean loaded,
    const gchar *ndi_name)
{
  if (!loaded) {
    GST_ELEMENT_ERROR (element, RESOURCE, FAILED,
        ("Impossible to load NDI library"), ("Impossible to load NDI library"));
    return FALSE;
  }
  /* A missing name is only logged, with no element error. An empty string counts as a name and
     passes. */
  if (ndi_name == NULL) {
    GST_CAT_LOG_OBJECT (cat, element, "No NDI name given");
    return FALSE;
  }
  return TRUE;
}

/* Takes over the caller's reference to fixed and hands it back. The template caps come with a new
   reference, so the result is the caller's to unref in both cases. */
GstCaps *
ndiutil_fixed_or_template_caps (GstBaseSrc *src, GstDebugCategory *cat,
    GstCaps *fixed)
{
  if (fixed != NULL) {
    GST_CAT_LOG_OBJECT (cat, src, "Caps fixed %" GST_PTR_FORMAT, fixed);
    return fixed;
  }
  fixed = gst_pad_get_pad_template_caps (GST_BASE_SRC_PAD (src));
  GST_CAT_LOG_OBJECT (cat, src, "Template caps %" GST_PTR_FORMAT, fixed);
  return fixed;
}

GstFlowReturn
ndiutil_reconfigure_result (GstBaseSrc *src, gboolean ok, const gchar *kind)
{
  if (ok)
    return GST_FLOW_OK;
  /* Comes before the error because a wait cut short by flushing is part of a normal shutdown or
     seek and must not be reported as a stream failure. */
  if (GST_PAD_IS_FLUSHING (GST_BASE_SRC_PAD (src)))
    return GST_FLOW_FLUSHING;
  GST_ELEMENT_ERROR (src, STREAM, FAILED,
      ("Could not apply the new %s format", kind),
      ("The element or its peer did not take the new caps within the time allowed"));
  return GST_FLOW_ERROR;
}

/* The ids must be nonzero and unused in the class, whose set_property and get_property have to
   handle them. The defaults only describe the properties: without a construct flag GObject does
   not apply them, so the element must set its fields to the same values itself. */
void
ndiutil_install_connection_properties (GObjectClass *gobject_class,
    guint receiver_name_id, guint connect_timeout_id, guint timeout_id,
    guint default_connect_timeout, guint default_timeout)
{
  g_object_class_install_property (gobject_class, receiver_name_id,
      g_param_spec_string ("receiver-ndi-name", "Receiver NDI Name",
          "NDI stream name of this receiver", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, connect_timeout_id,
      g_param_spec_uint ("connect-timeout", "Connect timeout",
          "connection timeout in ms", 0, G_MAXUINT, default_connect_timeout,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, timeout_id,
      g_param_spec_uint ("timeout", "Receive timeout", "Receive timeout in ms",
          0, G_MAXUINT, default_timeout,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}
