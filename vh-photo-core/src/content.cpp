#include "vh-photo-core/src/content.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vh_photo_core {

double plain_share(const GrayImage& luma) {
    const size_t w = luma.width, h = luma.height;
    if (w < 3 || h < 3) return 0;
    uint64_t plain = 0, visited = 0;
    const uint8_t* px = luma.pixels.data();
    for (size_t y = 1; y + 1 < h; y += 2) {
        const uint8_t* row = px + y * w;
        const uint8_t* below = row + w;
        size_t x = 1;
#if defined(__SSE2__)
        // Sixteen columns at a time (x .. x + 15, reading up to x + 16 < w): every column is
        // tested and the odd ones, the visited ones, are counted.
        const __m128i one = _mm_set1_epi8(1);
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
#endif
        for (; x + 1 < w; x += 2) {
            const int v = row[x];
            const int d = std::max(std::abs(v - int(row[x + 1])), std::abs(v - int(below[x])));
            plain += d < 2;
            ++visited;
        }
    }
    return double(plain) / double(std::max<uint64_t>(1, visited));
}

bool is_flat_content(const GrayImage& luma, bool names_camera) {
    if (names_camera || luma.width < 3 || luma.height < 3) return false;
    return plain_share(luma) >= 0.6;
}

}  // namespace vh_photo_core
