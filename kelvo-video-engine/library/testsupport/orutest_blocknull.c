/*
 * Provides two GStreamer elements that stop in the middle of a state change until a test lets them
 * go on. A test registers them, closes a gate, starts the state change on another thread, polls
 * the blocked count until it rises, and then opens the gate. The gates are static, so all
 * instances of an element type in the process share one, and a gate left closed holds up later
 * tests as well.
 */
#include "orutest_blocknull.h"

typedef struct {
  GMutex mutex;
  GCond opened;
  gboolean closed;
  gint blocked;
} Gate;

/* Zeroed static storage is a valid initial state for GMutex and GCond, so no init call is needed,
   and both gates start open. */
static Gate null_gate;
static Gate start_gate;

static void gate_close(Gate* gate) {
  g_mutex_lock(&gate->mutex);
  gate->closed = TRUE;
  g_mutex_unlock(&gate->mutex);
}

static void gate_open(Gate* gate) {
  g_mutex_lock(&gate->mutex);
  gate->closed = FALSE;
  /* Broadcast, because several elements may be waiting at the same gate and a signal could wake
     just one of them. */
  g_cond_broadcast(&gate->opened);
  g_mutex_unlock(&gate->mutex);
}

static gint gate_blocked(Gate* gate) {
  g_mutex_lock(&gate->mutex);
  const gint n = gate->blocked;
  g_mutex_unlock(&gate->mutex);
  return n;
}

/* Waits while the gate is closed. */
static void gate_pass(Gate* gate) {
  g_mutex_lock(&gate->mutex);
  /* Counted even when the gate is open, but the mutex is then held until the decrement, so
     gate_blocked reads 0. Only g_cond_wait releases the mutex in between: two elements held at a
     closed gate read as 2. The loop tests the flag again after each wakeup, which covers spurious
     ones and a gate closed again in the meantime. */
  ++gate->blocked;
  while (gate->closed) g_cond_wait(&gate->opened, &gate->mutex);
  --gate->blocked;
  g_mutex_unlock(&gate->mutex);
}

void orutest_blocknull_close_gate(void) { gate_close(&null_gate); }
void orutest_blocknull_open_gate(void) { gate_open(&null_gate); }
gint orutest_blocknull_blocked(void) { return gate_blocked(&null_gate); }
void orutest_blockstart_close_gate(void) { gate_close(&start_gate); }
void orutest_blockstart_open_gate(void) { gate_open(&start_gate); }
gint orutest_blockstart_blocked(void) { return gate_blocked(&start_gate); }

/* --- orutest-blocknull ------------------------------------------------------------------ */

#define ORUTEST_TYPE_BLOCKNULL (orutest_blocknull_get_type())
G_DECLARE_FINAL_TYPE(OrutestBlockNull, orutest_blocknull, ORUTEST, BLOCKNULL, GstElement)

struct _OrutestBlockNull {
  GstElement parent;
};

G_DEFINE_TYPE(OrutestBlockNull, orutest_blocknull, GST_TYPE_ELEMENT)

static GstStateChangeReturn orutest_blocknull_change_state(GstElement* element, GstStateChange transition) {
  /* Waits before chaining up, so GstElement's own handling of the transition has not begun while
     the thread is held here. */
  if (transition == GST_STATE_CHANGE_READY_TO_NULL) gate_pass(&null_gate);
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

/* --- orutest-blockstart ----------------------------------------------------------------- */

#define ORUTEST_TYPE_BLOCKSTART (orutest_blockstart_get_type())
G_DECLARE_FINAL_TYPE(OrutestBlockStart, orutest_blockstart, ORUTEST, BLOCKSTART, GstElement)

struct _OrutestBlockStart {
  GstElement parent;
};

G_DEFINE_TYPE(OrutestBlockStart, orutest_blockstart, GST_TYPE_ELEMENT)

static GstStateChangeReturn orutest_blockstart_change_state(GstElement* element, GstStateChange transition) {
  /* NULL to READY passes freely; an element on its way to PLAYING is held at its second step. */
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) gate_pass(&start_gate);
  return GST_ELEMENT_CLASS(orutest_blockstart_parent_class)->change_state(element, transition);
}

static void orutest_blockstart_class_init(OrutestBlockStartClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element_class, "Test element blocking its start", "Generic",
                                        "Its change from READY to PAUSED waits until the test opens a gate",
                                        "Velmora Plus tests");
  element_class->change_state = orutest_blockstart_change_state;
}

static void orutest_blockstart_init(OrutestBlockStart* self) { (void)self; }

static gboolean is_registered(const gchar* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (factory == NULL) return FALSE;
  gst_object_unref(factory);
  return TRUE;
}

gboolean orutest_blocknull_register(void) {
  static gsize registered = 0;
  /* One thread registers while concurrent callers wait for g_once_init_leave, whose value must not
     be zero. gst_init has to come first. */
  if (g_once_init_enter(&registered)) {
    gst_element_register(NULL, "orutest-blocknull", GST_RANK_NONE, ORUTEST_TYPE_BLOCKNULL);
    gst_element_register(NULL, "orutest-blockstart", GST_RANK_NONE, ORUTEST_TYPE_BLOCKSTART);
    g_once_init_leave(&registered, 1);
  }
  /* Asks the registry instead of keeping the register results, so later calls, which skip the
     block, also give a true answer. */
  return is_registered("orutest-blocknull") && is_registered("orutest-blockstart");
}
