/*
 * Provides an element whose step from NULL to READY fails on purpose, so that a test can exercise
 * start-up failures with or without an error message on the bus. The test registers the element,
 * creates it by factory name and may set the error text before starting it. The text is owned by
 * the element and shared between the property handlers and the state change under the object lock.
 */
#include "orutest_failsrc.h"

#define ORUTEST_TYPE_FAILSRC (orutest_failsrc_get_type())
G_DECLARE_FINAL_TYPE(OrutestFailSrc, orutest_failsrc, ORUTEST, FAILSRC, GstElement)

struct _OrutestFailSrc {
  GstElement parent;
  gchar* error_text;
};

G_DEFINE_TYPE(OrutestFailSrc, orutest_failsrc, GST_TYPE_ELEMENT)

enum { PROP_0, PROP_ERROR_TEXT };

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static void orutest_failsrc_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  OrutestFailSrc* self = ORUTEST_FAILSRC(object);
  switch (id) {
    case PROP_ERROR_TEXT:
      GST_OBJECT_LOCK(self);
      g_free(self->error_text);
      /* A null string duplicates to null, which the state change treats like an empty text. */
      self->error_text = g_value_dup_string(value);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void orutest_failsrc_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  OrutestFailSrc* self = ORUTEST_FAILSRC(object);
  switch (id) {
    case PROP_ERROR_TEXT:
      GST_OBJECT_LOCK(self);
      g_value_set_string(value, self->error_text);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void orutest_failsrc_finalize(GObject* object) {
  /* Takes no lock: finalizing starts after the last reference is gone, so no other holder can be
     using the text. */
  g_free(ORUTEST_FAILSRC(object)->error_text);
  G_OBJECT_CLASS(orutest_failsrc_parent_class)->finalize(object);
}

static GstStateChangeReturn orutest_failsrc_change_state(GstElement* element, GstStateChange transition) {
  OrutestFailSrc* self = ORUTEST_FAILSRC(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    GST_OBJECT_LOCK(self);
    /* Copies the text so that the lock can be dropped before posting. Posting an element error
       takes the same object lock, which is not recursive, so holding it here would deadlock. */
    gchar* text = g_strdup(self->error_text);
    GST_OBJECT_UNLOCK(self);
    /* The text is passed as an argument to "%s", so a percent sign in it, as in "50% lost", is
       printed and not read as a format. */
    if (text != NULL && text[0] != '\0') GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", text), (NULL));
    g_free(text);
    /* Returned with or without a message, and without calling the parent, so the element stays in
       NULL. */
    return GST_STATE_CHANGE_FAILURE;
  }
  /* Other transitions, such as READY to NULL, take the normal parent path. */
  return GST_ELEMENT_CLASS(orutest_failsrc_parent_class)->change_state(element, transition);
}

static void orutest_failsrc_class_init(OrutestFailSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = orutest_failsrc_set_property;
  object_class->get_property = orutest_failsrc_get_property;
  object_class->finalize = orutest_failsrc_finalize;
  g_object_class_install_property(
      object_class, PROP_ERROR_TEXT,
      g_param_spec_string("error-text", "Error text",
                          "Text of the element error posted when going to READY (empty: none)", "",
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Failing test source", "Source",
                                        "Fails to go to READY, optionally posting an error",
                                        "Velmora Plus tests");
  element_class->change_state = orutest_failsrc_change_state;
}

static void orutest_failsrc_init(OrutestFailSrc* self) {
  /* Matches the default declared for the property, so a new element fails silently until a text is
     set. */
  self->error_text = g_strdup("");
  gst_element_add_pad(GST_ELEMENT(self), gst_pad_new_from_static_template(&src_template, "src"));
}

gboolean orutest_failsrc_register(void) {
  static gsize registered = 0;
  /* One thread registers while concurrent callers wait; the value given to the leave call must be
     nonzero to mark the work as done. */
  if (g_once_init_enter(&registered)) {
    gst_element_register(NULL, "orutest-failsrc", GST_RANK_NONE, ORUTEST_TYPE_FAILSRC);
    g_once_init_leave(&registered, 1);
  }
  /* The answer comes from looking up the factory, so a registration that failed the first time
     yields FALSE on later calls as well. The lookup returns a reference, which is dropped again
     below. */
  GstElementFactory* factory = gst_element_factory_find("orutest-failsrc");
  if (factory == NULL) return FALSE;
  gst_object_unref(factory);
  return TRUE;
}
