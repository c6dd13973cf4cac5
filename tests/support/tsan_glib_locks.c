/* ThreadSanitizer's view of GLib's locks, preloaded into the tests of a TSan tree.
 *
 * GLib's GMutex and GCond are futex-based and live in an uninstrumented library, so TSan
 * never sees them: data that GStreamer hands from one thread to another under its own
 * locks (the object lock, a pad's stream lock, appsink's queue) looked unsynchronised.
 * GRecMutex and GRWLock are pthread locks, but GLib tail-calls some pthread functions and
 * not others, so TSan attributed half of a lock/unlock pair to GLib (ignored by the
 * suppressions) and the other half to the caller ("unlock of an unlocked mutex").
 *
 * These wrappers interpose the GLib lock functions for every caller that reaches them
 * through the dynamic linker, forward to GLib's own functions and describe each
 * operation to TSan with its mutex annotations, on the address of the GLib lock. The
 * pthread calls GLib makes underneath are ignored (called_from_lib in tsan.supp lists
 * this library and GLib), so each lock is seen once, whole. GLib's own internal uses of
 * its locks do not pass through here; they only guard GLib's uninstrumented data.
 * Clearing a lock is not described: GLib reuses freed slices out of TSan's sight, and a
 * destroyed lock's memory taken again by a new lock would look like a race. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib.h>
#include <sanitizer/tsan_interface.h>
#include <stdio.h>
#include <stdlib.h>

/* The preload reaches every child a test starts, instrumented or not (GStreamer's plugin
 * scanner, shells): the library itself is built without TSan and links neither TSan nor
 * GLib, and annotates only where the TSan runtime is present. */
#pragma weak __tsan_mutex_pre_lock
#pragma weak __tsan_mutex_post_lock
#pragma weak __tsan_mutex_pre_unlock
#pragma weak __tsan_mutex_post_unlock

static int
tsan_present (void)
{
  return __tsan_mutex_pre_lock != NULL && __tsan_mutex_post_lock != NULL
      && __tsan_mutex_pre_unlock != NULL && __tsan_mutex_post_unlock != NULL;
}

#define PRE_LOCK(lock, flags) \
  do { if (tsan_present ()) __tsan_mutex_pre_lock (lock, flags); } while (0)
#define POST_LOCK(lock, flags) \
  do { if (tsan_present ()) __tsan_mutex_post_lock (lock, flags, 0); } while (0)
#define PRE_UNLOCK(lock, flags) \
  do { if (tsan_present ()) __tsan_mutex_pre_unlock (lock, flags); } while (0)
#define POST_UNLOCK(lock, flags) \
  do { if (tsan_present ()) __tsan_mutex_post_unlock (lock, flags); } while (0)

static void *
real_function (void **slot, const char *name)
{
  void *fn = __atomic_load_n (slot, __ATOMIC_ACQUIRE);
  if (fn == NULL) {
    fn = dlsym (RTLD_NEXT, name);
    if (fn == NULL) {
      fprintf (stderr, "tsan_glib_locks: %s not found\n", name);
      abort ();
    }
    __atomic_store_n (slot, fn, __ATOMIC_RELEASE);
  }
  return fn;
}

/* Each wrapper forwards to GLib's function of the same name, inside the annotations of the
 * operation it performs. */
#define LOCK(name, type, flags)                                                            \
  void name (type *lock)                                                                   \
  {                                                                                        \
    static void *real;                                                                     \
    void (*fn) (type *) = (void (*) (type *)) real_function (&real, #name);                \
    PRE_LOCK (lock, flags);                                                                \
    fn (lock);                                                                             \
    POST_LOCK (lock, flags);                                                               \
  }

#define TRYLOCK(name, type, flags)                                                         \
  gboolean name (type *lock)                                                               \
  {                                                                                        \
    static void *real;                                                                     \
    gboolean (*fn) (type *) = (gboolean (*) (type *)) real_function (&real, #name);        \
    gboolean taken;                                                                        \
    PRE_LOCK (lock, (flags) | __tsan_mutex_try_lock);                                      \
    taken = fn (lock);                                                                     \
    POST_LOCK (lock, (flags) | __tsan_mutex_try_lock                                       \
        | (taken ? 0 : __tsan_mutex_try_lock_failed));                                     \
    return taken;                                                                          \
  }

#define UNLOCK(name, type, flags)                                                          \
  void name (type *lock)                                                                   \
  {                                                                                        \
    static void *real;                                                                     \
    void (*fn) (type *) = (void (*) (type *)) real_function (&real, #name);                \
    PRE_UNLOCK (lock, flags);                                                              \
    fn (lock);                                                                             \
    POST_UNLOCK (lock, flags);                                                             \
  }

#define REC __tsan_mutex_write_reentrant
#define READ __tsan_mutex_read_lock

LOCK (g_mutex_lock, GMutex, 0)
TRYLOCK (g_mutex_trylock, GMutex, 0)
UNLOCK (g_mutex_unlock, GMutex, 0)
LOCK (g_rec_mutex_lock, GRecMutex, REC)
TRYLOCK (g_rec_mutex_trylock, GRecMutex, REC)
UNLOCK (g_rec_mutex_unlock, GRecMutex, 0)
LOCK (g_rw_lock_writer_lock, GRWLock, 0)
TRYLOCK (g_rw_lock_writer_trylock, GRWLock, 0)
UNLOCK (g_rw_lock_writer_unlock, GRWLock, 0)
LOCK (g_rw_lock_reader_lock, GRWLock, READ)
TRYLOCK (g_rw_lock_reader_trylock, GRWLock, READ)
UNLOCK (g_rw_lock_reader_unlock, GRWLock, READ)

/* A wait releases the mutex and takes it again before returning; GLib does both inside
 * the wait, out of TSan's sight. */
void g_cond_wait (GCond *cond, GMutex *m)
{
  static void *slot;
  void (*real) (GCond *, GMutex *) =
      (void (*) (GCond *, GMutex *)) real_function (&slot, "g_cond_wait");
  PRE_UNLOCK (m, 0);
  POST_UNLOCK (m, 0);
  real (cond, m);
  PRE_LOCK (m, 0);
  POST_LOCK (m, 0);
}

gboolean g_cond_wait_until (GCond *cond, GMutex *m, gint64 end_time)
{
  static void *slot;
  gboolean (*real) (GCond *, GMutex *, gint64) =
      (gboolean (*) (GCond *, GMutex *, gint64)) real_function (&slot, "g_cond_wait_until");
  gboolean signalled;
  PRE_UNLOCK (m, 0);
  POST_UNLOCK (m, 0);
  signalled = real (cond, m, end_time);
  PRE_LOCK (m, 0);
  POST_LOCK (m, 0);
  return signalled;
}
