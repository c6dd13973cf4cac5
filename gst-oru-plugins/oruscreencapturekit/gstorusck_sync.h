/* Locking of the capture elements. GLib's mutexes are futex based and invisible to the
 * thread sanitizer, so under it each lock and unlock also tells it the happens-before
 * edge; otherwise these are plain GLib calls. */
#ifndef GST_ORU_SCK_SYNC_H
#define GST_ORU_SCK_SYNC_H

#include <gst/gst.h>

#if defined(__SANITIZE_THREAD__)
G_BEGIN_DECLS
void __tsan_acquire (void *addr);
void __tsan_release (void *addr);
G_END_DECLS
#define ORU_SCK_TSAN_ACQUIRE(m) __tsan_acquire ((void *) (m))
#define ORU_SCK_TSAN_RELEASE(m) __tsan_release ((void *) (m))
#else
#define ORU_SCK_TSAN_ACQUIRE(m) ((void) 0)
#define ORU_SCK_TSAN_RELEASE(m) ((void) 0)
#endif

#define ORU_SCK_LOCK(m) G_STMT_START { g_mutex_lock (m); ORU_SCK_TSAN_ACQUIRE (m); } G_STMT_END
#define ORU_SCK_UNLOCK(m) G_STMT_START { ORU_SCK_TSAN_RELEASE (m); g_mutex_unlock (m); } G_STMT_END
#define ORU_SCK_WAIT(c, m) \
  G_STMT_START { ORU_SCK_TSAN_RELEASE (m); g_cond_wait (c, m); ORU_SCK_TSAN_ACQUIRE (m); } G_STMT_END
#define ORU_SCK_OBJECT_LOCK(o) ORU_SCK_LOCK (GST_OBJECT_GET_LOCK (o))
#define ORU_SCK_OBJECT_UNLOCK(o) ORU_SCK_UNLOCK (GST_OBJECT_GET_LOCK (o))

#endif
