// The luminance of 8-bit RGB and RGBA in AVX2, thirty-two pixels per round.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/convert_levels.h"

namespace pel_imaging::detail {
namespace {

// Each register holds two groups of four pixels, one per half (its shuffles work within
// halves); the packs interleave the halves, which one permute undoes.
struct LumaShuffles2 {
    __m256i take_rg, take_bg, w_rg, w_bg;
};

// Pixels 0 .. 3 of p in the low half, 4 .. 7 in the high one.
template <unsigned CH>
__attribute__((target("avx2"))) inline __m256i luma_of_eight(const uint8_t* p, const LumaShuffles2& k) {
    const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 4 * CH), reinterpret_cast<const __m128i*>(p));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, k.take_rg), k.w_rg),
                                         _mm256_madd_epi16(_mm256_shuffle_epi8(v, k.take_bg), k.w_bg));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

template <unsigned CH>
__attribute__((target("avx2"))) void luma_avx2(const uint8_t* src, size_t n, uint8_t* dst) {
    const LumaShuffles k1 = luma_shuffles<CH>();
    const LumaShuffles2 k{_mm256_broadcastsi128_si256(k1.take_rg), _mm256_broadcastsi128_si256(k1.take_bg),
                          _mm256_broadcastsi128_si256(k1.w_rg), _mm256_broadcastsi128_si256(k1.w_bg)};
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    constexpr size_t kOverRead = CH == 3 ? 2 : 0;  // pixels past a block that its loads touch
    size_t i = 0;
    for (; i + 32 + kOverRead <= n; i += 32) {
        const uint8_t* p = src + CH * i;
        const __m256i lo = _mm256_packs_epi32(luma_of_eight<CH>(p, k), luma_of_eight<CH>(p + 8 * CH, k));
        const __m256i hi = _mm256_packs_epi32(luma_of_eight<CH>(p + 16 * CH, k), luma_of_eight<CH>(p + 24 * CH, k));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
    }
    // A processor with AVX2 has SSSE3.
    ssse3_luma_loops().of<CH>()(src + CH * i, n - i, dst + i);
}

}  // namespace

const LumaLoops& avx2_luma_loops() {
    static constexpr LumaLoops loops{luma_avx2<3>, luma_avx2<4>};
    return loops;
}

}  // namespace pel_imaging::detail

#endif
