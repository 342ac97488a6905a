// Whether this build runs AddressSanitizer's leak check at exit.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PEL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_LEAK_CHECKED 1
#endif
#endif
#ifndef PEL_LEAK_CHECKED
#define PEL_LEAK_CHECKED 0
#endif
