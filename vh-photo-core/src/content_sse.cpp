// plain_share's row loop in SSE2.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "vh-photo-core/src/content_levels.h"

namespace vh_photo_core::detail {

// Sixteen columns at a time (x .. x + 15, reading up to x + 16 < w): every column is tested and
// the odd ones, the visited ones, are counted.
size_t plain_columns_sse2(const uint8_t* row, const uint8_t* below, size_t w, uint64_t& plain_total,
                          uint64_t& visited_total) {
    const __m128i one = _mm_set1_epi8(1);
    uint64_t plain = 0, visited = 0;  // kept in registers, which the byte loads could alias otherwise
    size_t x = 1;
    for (; x + 17 <= w; x += 16) {
        auto at = [&](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i v = at(row + x), r = at(row + x + 1), b = at(below + x);
        const __m128i dr = _mm_or_si128(_mm_subs_epu8(v, r), _mm_subs_epu8(r, v));
        const __m128i db = _mm_or_si128(_mm_subs_epu8(v, b), _mm_subs_epu8(b, v));
        // Plain where both differences are below 2, i.e. max(d) - 1 saturates to 0.
        const __m128i not_plain = _mm_subs_epu8(_mm_max_epu8(dr, db), one);
        const uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(not_plain, _mm_setzero_si128())));
        plain += uint64_t(__builtin_popcount(mask & 0x5555));  // lanes 0, 2, ...: x = 1, 3, ...
        visited += 8;
    }
    plain_total += plain;
    visited_total += visited;
    return x;
}

}  // namespace vh_photo_core::detail

#endif
