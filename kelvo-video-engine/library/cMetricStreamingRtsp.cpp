/*
 * Walks the elements nested in the RTSP client sink and adds up what each RTP session reports
 * about its sources. Unlike a byte total compared between updates, the bit rate comes ready-made
 * from the sessions, so one reading is enough. Nothing is stored until the walk has ended and at
 * least one source entry was found.
 */
#include "cMetricStreamingRtsp.h"

#include "OruTrace.h"

namespace qarn::oru {

namespace {

// Totals of one walk. The entry count separates sessions that report zero from having no source at
// all, which fails the update.
struct SessionSums {
  guint64 octets = 0;
  guint64 bitrate = 0;
  int entries = 0;
};

// Adds the sources of one session to the sums; a session without stats or source entries leaves
// them unchanged.
void addSession(GstElement* session, SessionSums* sums) {
  GstStructure* stats = nullptr;
  g_object_get(session, "stats", &stats, nullptr);
  if (!stats) return;
  const GValue* sources = gst_structure_get_value(stats, "source-stats");
  // rtpsession hands its sources out as a GValueArray.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (sources && G_VALUE_HOLDS(sources, g_value_array_get_type())) {
    // The array and the structures in it are borrowed from stats, which is therefore freed only
    // after the loop.
    GValueArray* array = static_cast<GValueArray*>(g_value_get_boxed(sources));
    for (guint i = 0; array && i < array->n_values; ++i) {
      const GValue* entry = g_value_array_get_nth(array, i);
      if (!GST_VALUE_HOLDS_STRUCTURE(entry)) continue;
      const GstStructure* source = gst_value_get_structure(entry);
      // A source lacking either field adds 0 for it but still counts as an entry.
      guint64 octets = 0;
      guint64 bitrate = 0;
      gst_structure_get_uint64(source, "octets-sent", &octets);
      gst_structure_get_uint64(source, "bitrate", &bitrate);
      sums->octets += octets;
      sums->bitrate += bitrate;
      ++sums->entries;
    }
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  gst_structure_free(stats);
}

// Matches by factory name, since instance names inside the sink vary; an element may have no
// factory.
bool isRtpSession(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpsession") == 0;
}

}  // namespace

bool cMetricStreamingRtsp::innerUpdate() {
  SessionSums sums;
  if (GST_IS_BIN(mElement)) {
    // The walk must be recursive because the sessions sit in bins inside the sink, not directly
    // under it.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(mElement));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
      switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
          GstElement* element = GST_ELEMENT(g_value_get_object(&item));
          if (isRtpSession(element)) addSession(element, &sums);
          // Drops the reference to this element but keeps the value's type, so the next step can
          // reuse it.
          g_value_reset(&item);
          break;
        }
        // The bin's contents changed during the walk, which starts over; keeping the sums would
        // count sessions twice.
        case GST_ITERATOR_RESYNC:
          sums = SessionSums{};
          gst_iterator_resync(it);
          break;
        // Both the normal end and an iterator error finish the walk.
        default:
          done = true;
          break;
      }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  if (sums.entries == 0) {
    ORU_TRACE("No rtp session available. Cannot update rtsp streaming metrics.");
    return false;
  }
  mTotalBytesSent = static_cast<int64_t>(sums.octets);
  // Bits become whole kilobits with the remainder dropped: 64900 gives 64.
  mBitrateKbps = sums.bitrate > 0 ? static_cast<int64_t>(sums.bitrate / 1000u) : 0;
  return true;
}

int64_t cMetricStreamingRtsp::getTotalBytesSent() { return mTotalBytesSent; }
int64_t cMetricStreamingRtsp::getBitrateKbps() { return mBitrateKbps; }

}  // namespace qarn::oru
