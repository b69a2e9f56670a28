// Whether this build runs under AddressSanitizer, which reserves terabytes of address space (no
// address-space limit holds under it) and slows every allocation. GCC says so with
// __SANITIZE_ADDRESS__, clang only through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PEL_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_ADDRESS_SANITIZED 1
#endif
#endif
