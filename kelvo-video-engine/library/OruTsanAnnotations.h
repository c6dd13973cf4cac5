#pragma once
// Hand-offs through GLib's own locks (an app source's queue, an app sink's queue) are
// invisible to the thread sanitizer, whose interceptors skip GLib and GStreamer: the
// sending side marks a released object, the receiving side its acquisition. GLib's
// allocator hands memory freed on one thread to another unseen as well: a buffer is
// acquired before it is written and released after it was read. Nothing outside a
// thread-sanitizer build.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define ORU_TSAN_ACQUIRE(address) __tsan_acquire(static_cast<void*>(address))
#define ORU_TSAN_RELEASE(address) __tsan_release(static_cast<void*>(address))
#else
#define ORU_TSAN_ACQUIRE(address) ((void)(address))
#define ORU_TSAN_RELEASE(address) ((void)(address))
#endif
