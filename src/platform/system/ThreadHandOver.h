#pragma once
// Hand-overs between threads that Qt orders with its own locks. A QThreadPool gives a queued
// runnable to one of its threads (often one that ran an earlier runnable) under a futex-based
// lock that ThreadSanitizer can't see, so what the queuing thread wrote into the runnable would
// look unordered with what the pool thread reads. Marking both ends of the hand-over tells the
// sanitizer the order Qt guarantees; in other builds the marks are nothing. Any thread.
#if defined(__SANITIZE_THREAD__)
#define LUMIVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMIVANE_THREAD_SANITIZER 1
#endif
#endif

#ifdef LUMIVANE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandOver {

// The handing thread, after its last write to `object` and before handing it over.
inline void release([[maybe_unused]] const void *object)
{
#ifdef LUMIVANE_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(object));
#endif
}

// The receiving thread, before its first read of `object`.
inline void acquire([[maybe_unused]] const void *object)
{
#ifdef LUMIVANE_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(object));
#endif
}

} // namespace ThreadHandOver
