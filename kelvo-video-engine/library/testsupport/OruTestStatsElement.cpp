/*
 * Defines a GStreamer element that moves no data: it offers a source pad and two properties that a
 * test writes and code under test reads back through the usual GObject calls. Class setup wires
 * the property handlers, the finalizer and the pad template, and instance setup creates the pad
 * with empty readings. The element owns its stats structure until that is replaced or the element
 * is finalized. Registration has to come before creation by factory name.
 */
#include "OruTestStatsElement.h"

namespace {

struct OruTestStats {
  // Must stay the first member: the casts from GObject* below rely on the instance and its parent
  // part sharing one address.
  GstElement parent;
  GstStructure* stats;
  gint fps;
};
struct OruTestStatsClass {
  GstElementClass parent_class;
};

enum { PROP_0, PROP_STATS, PROP_FPS };

GType oru_test_stats_get_type();
G_DEFINE_TYPE(OruTestStats, oru_test_stats, GST_TYPE_ELEMENT)

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void oru_test_stats_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  auto* self = reinterpret_cast<OruTestStats*>(object);
  switch (id) {
    case PROP_STATS:
      // The old structure is released before the element takes its own copy of the new one. A null
      // boxed value duplicates to null, so setting null clears the readings.
      if (self->stats) gst_structure_free(self->stats);
      self->stats = static_cast<GstStructure*>(g_value_dup_boxed(value));
      break;
    case PROP_FPS:
      self->fps = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void oru_test_stats_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  auto* self = reinterpret_cast<OruTestStats*>(object);
  switch (id) {
    case PROP_STATS:
      // The value receives a copy, so a reader's result survives a later set or the end of the
      // element.
      g_value_set_boxed(value, self->stats);
      break;
    case PROP_FPS:
      g_value_set_int(value, self->fps);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void oru_test_stats_finalize(GObject* object) {
  auto* self = reinterpret_cast<OruTestStats*>(object);
  if (self->stats) gst_structure_free(self->stats);
  // Chained last, because the parent finalizer tears down the instance that self points to.
  G_OBJECT_CLASS(oru_test_stats_parent_class)->finalize(object);
}

void oru_test_stats_class_init(OruTestStatsClass* klass) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oru_test_stats_set_property;
  gobject_class->get_property = oru_test_stats_get_property;
  gobject_class->finalize = oru_test_stats_finalize;
  g_object_class_install_property(gobject_class, PROP_STATS,
      g_param_spec_boxed("stats", "Stats", "Readings handed to the metrics", GST_TYPE_STRUCTURE,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(gobject_class, PROP_FPS,
      g_param_spec_int("fps", "FPS", "Frame rate of a camera", 0, 1000, 0,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &src_template);
  gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Test stats source", "Source",
                                        "Element with writable readings for metric tests", "Velmora");
}

void oru_test_stats_init(OruTestStats* self) {
  self->stats = nullptr;
  self->fps = 0;
  GstPad* pad = gst_pad_new_from_static_template(&src_template, "src");
  gst_element_add_pad(GST_ELEMENT(self), pad);
}

}  // namespace

namespace qarn::oru::testsupport {

bool registerTestStatsElement() {
  // The static initialiser runs once even with concurrent callers; later calls return that first
  // result, including a failed one.
  static const bool registered =
      gst_element_register(nullptr, "orutest-statssource", GST_RANK_NONE, oru_test_stats_get_type());
  return registered;
}

}  // namespace qarn::oru::testsupport
