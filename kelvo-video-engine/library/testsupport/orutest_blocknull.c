#include "orutest_blocknull.h"

#define ORUTEST_TYPE_BLOCKNULL (orutest_blocknull_get_type())
G_DECLARE_FINAL_TYPE(OrutestBlockNull, orutest_blocknull, ORUTEST, BLOCKNULL, GstElement)

struct _OrutestBlockNull {
  GstElement parent;
};

G_DEFINE_TYPE(OrutestBlockNull, orutest_blocknull, GST_TYPE_ELEMENT)

static GMutex gate_mutex;
static GCond gate_opened;
static gboolean gate_closed = FALSE;
static gint blocked = 0;

void orutest_blocknull_close_gate(void) {
  g_mutex_lock(&gate_mutex);
  gate_closed = TRUE;
  g_mutex_unlock(&gate_mutex);
}

void orutest_blocknull_open_gate(void) {
  g_mutex_lock(&gate_mutex);
  gate_closed = FALSE;
  g_cond_broadcast(&gate_opened);
  g_mutex_unlock(&gate_mutex);
}

gint orutest_blocknull_blocked(void) {
  g_mutex_lock(&gate_mutex);
  const gint n = blocked;
  g_mutex_unlock(&gate_mutex);
  return n;
}

static GstStateChangeReturn orutest_blocknull_change_state(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_READY_TO_NULL) {
    g_mutex_lock(&gate_mutex);
    ++blocked;
    while (gate_closed) g_cond_wait(&gate_opened, &gate_mutex);
    --blocked;
    g_mutex_unlock(&gate_mutex);
  }
  return GST_ELEMENT_CLASS(orutest_blocknull_parent_class)->change_state(element, transition);
}

static void orutest_blocknull_class_init(OrutestBlockNullClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element_class, "Test element blocking its change to NULL", "Generic",
                                        "Its change from READY to NULL waits until the test opens a gate",
                                        "Velmora Plus tests");
  element_class->change_state = orutest_blocknull_change_state;
}

static void orutest_blocknull_init(OrutestBlockNull* self) { (void)self; }

gboolean orutest_blocknull_register(void) {
  static gsize registered = 0;
  if (g_once_init_enter(&registered)) {
    gst_element_register(NULL, "orutest-blocknull", GST_RANK_NONE, ORUTEST_TYPE_BLOCKNULL);
    g_once_init_leave(&registered, 1);
  }
  GstElementFactory* factory = gst_element_factory_find("orutest-blocknull");
  if (factory == NULL) return FALSE;
  gst_object_unref(factory);
  return TRUE;
}
