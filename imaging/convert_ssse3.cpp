// The luminance of 8-bit RGB and RGBA in SSSE3, sixteen pixels per round.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/convert_levels.h"

namespace pel_imaging::detail {
namespace {

// Every load of 16 bytes covers four pixels; for RGB it reads four bytes past them, so the last
// pixels go the scalar way.
__attribute__((target("ssse3"))) inline __m128i luma_of_four(const uint8_t* p, const LumaShuffles& k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(v, k.take_rg), k.w_rg),
                                      _mm_madd_epi16(_mm_shuffle_epi8(v, k.take_bg), k.w_bg));
    return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
}

template <unsigned CH>
__attribute__((target("ssse3"))) void luma_ssse3(const uint8_t* src, size_t n, uint8_t* dst) {
    const LumaShuffles k = luma_shuffles<CH>();
    constexpr size_t kOverRead = CH == 3 ? 2 : 0;  // pixels past a block that its loads touch
    size_t i = 0;
    for (; i + 16 + kOverRead <= n; i += 16) {
        const uint8_t* p = src + CH * i;
        const __m128i lo = _mm_packs_epi32(luma_of_four(p, k), luma_of_four(p + 4 * CH, k));
        const __m128i hi = _mm_packs_epi32(luma_of_four(p + 8 * CH, k), luma_of_four(p + 12 * CH, k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
    luma_scalar<CH>(src + CH * i, n - i, dst + i);
}

}  // namespace

const LumaLoops& ssse3_luma_loops() {
    static constexpr LumaLoops loops{luma_ssse3<3>, luma_ssse3<4>};
    return loops;
}

}  // namespace pel_imaging::detail

#endif
