// Whether this build runs under AddressSanitizer or ThreadSanitizer, which
// slow the code several times: tests that bound how soon something ends
// give such builds a longer bound.
#pragma once

#include <chrono>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEL_SANITIZED_BUILD 1
#endif
#endif

#ifdef PEL_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// How much processor time a script may use past its limit or its stop
// request before it stops: the watchdog's wake-up and the step in progress.
// Tests bound processor time with it, never wall time, which a machine with
// every core busy stretches without end.
inline constexpr std::chrono::milliseconds kStopMargin{kSanitizedBuild ? 1500 : 300};
