/* Hand-overs the race detector cannot see by itself. Hand-offs through GLib's
 * own locks (an app source's queue, an app sink's queue) and GLib's thread
 * joins happen in libraries it does not instrument, and GLib's allocator hands
 * memory freed on one thread to another unseen: the sending side marks the
 * object it releases, the receiving side its acquisition. Outside a
 * thread-sanitizer build the marks compile to nothing. */
#ifndef ORU_RACE_ANNOTATIONS_H
#define ORU_RACE_ANNOTATIONS_H

#if defined(__SANITIZE_THREAD__)
#ifdef __cplusplus
extern "C" {
#endif
void __tsan_acquire (void *address);
void __tsan_release (void *address);
#ifdef __cplusplus
}
#endif
#define ORU_TSAN_ACQUIRE(address) __tsan_acquire ((void *) (address))
#define ORU_TSAN_RELEASE(address) __tsan_release ((void *) (address))
#else
#define ORU_TSAN_ACQUIRE(address) ((void) (address))
#define ORU_TSAN_RELEASE(address) ((void) (address))
#endif

#endif
