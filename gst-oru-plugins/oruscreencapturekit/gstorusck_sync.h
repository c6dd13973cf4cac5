/* Locking of the capture elements: plain GLib calls, each lock and unlock also
 * carrying its hand-over mark for the race detector's builds
 * (oru/race_annotations.h). */
#ifndef GST_ORU_SCK_SYNC_H
#define GST_ORU_SCK_SYNC_H

#include <gst/gst.h>
#include <oru/race_annotations.h>

/* The acquire mark follows g_mutex_lock because data handed over by another thread belongs to this
   one only once the mutex is held. The argument is expanded twice, so it must have no side
   effects. */
#define ORU_SCK_LOCK(m)                                                        \
  G_STMT_START                                                                 \
  {                                                                            \
    g_mutex_lock (m);                                                          \
    ORU_TSAN_ACQUIRE (m);                                                      \
  }                                                                            \
  G_STMT_END
/* The release mark comes before the unlock: once the mutex is free, another thread could take it
   and mark its acquire first. */
#define ORU_SCK_UNLOCK(m)                                                      \
  G_STMT_START                                                                 \
  {                                                                            \
    ORU_TSAN_RELEASE (m);                                                      \
    g_mutex_unlock (m);                                                        \
  }                                                                            \
  G_STMT_END
/* g_cond_wait gives up the mutex while asleep and holds it again on return, so the marks mirror an
   unlock followed by a lock. Wakeups can be spurious, so callers must test their condition in a
   loop. */
#define ORU_SCK_WAIT(c, m)                                                     \
  G_STMT_START                                                                 \
  {                                                                            \
    ORU_TSAN_RELEASE (m);                                                      \
    g_cond_wait (c, m);                                                        \
    ORU_TSAN_ACQUIRE (m);                                                      \
  }                                                                            \
  G_STMT_END
/* This is the mutex of GST_OBJECT_LOCK and it is not recursive: a GStreamer call that takes the
   object lock itself must not run while it is held. */
#define ORU_SCK_OBJECT_LOCK(o) ORU_SCK_LOCK (GST_OBJECT_GET_LOCK (o))
#define ORU_SCK_OBJECT_UNLOCK(o) ORU_SCK_UNLOCK (GST_OBJECT_GET_LOCK (o))

#endif
