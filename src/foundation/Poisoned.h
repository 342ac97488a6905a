// Memory that no code may read, marked for AddressSanitizer: a pool's free
// blocks and the storage it keeps without use. In other builds the marks
// are nothing, and such memory reads as whatever the pool left there.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define PEL_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_POISONED 1
#endif
#endif
#ifndef PEL_POISONED
#define PEL_POISONED 0
#endif

#if PEL_POISONED
#include <sanitizer/asan_interface.h>
#endif

// A read or a write of the bytes is reported, until they are unpoisoned.
inline void PoisonBytes(const void* start, size_t size)
{
#if PEL_POISONED
    __asan_poison_memory_region(start, size);
#else
    (void)start;
    (void)size;
#endif
}

inline void UnpoisonBytes(const void* start, size_t size)
{
#if PEL_POISONED
    __asan_unpoison_memory_region(start, size);
#else
    (void)start;
    (void)size;
#endif
}

// Whether reading the byte would be reported; never in other builds.
inline bool BytePoisoned(const void* at)
{
#if PEL_POISONED
    return __asan_address_is_poisoned(at) != 0;
#else
    (void)at;
    return false;
#endif
}
