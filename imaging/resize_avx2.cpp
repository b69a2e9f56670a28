// The resampler's row loops built for AVX2, and its 8-bit vertical pass written for it. AVX2
// brings no fused multiply-add, so these give the plain build's floats.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/resize_levels.h"

namespace pel_imaging::detail {
namespace {

PEL_RESIZE_ROWS(__attribute__((target("avx2"))))

// pull_loop for 8-bit rows, with each byte widened straight from memory: 32 sums in four
// registers per chunk. The compiler's own widening costs twice the shuffles.
__attribute__((target("avx2"))) void pull_u8_avx2(const uint8_t* src, size_t stride, const float* w, uint32_t count,
                                                  size_t n, float* dst, bool more) {
    size_t x0 = 0;
    for (; x0 + 32 <= n; x0 += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        if (more) {
            a0 = _mm256_loadu_ps(dst + x0), a1 = _mm256_loadu_ps(dst + x0 + 8);
            a2 = _mm256_loadu_ps(dst + x0 + 16), a3 = _mm256_loadu_ps(dst + x0 + 24);
        }
        const uint8_t* s = src + x0;
        for (uint32_t t = 0; t < count; ++t, s += stride) {
            const __m256 wt = _mm256_set1_ps(w[t]);
            _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetch), _MM_HINT_T0);
            const auto bytes = [&](size_t k) { return reinterpret_cast<const __m128i*>(s + 8 * k); };
            const __m256 v0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(0))));
            const __m256 v1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(1))));
            const __m256 v2 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(2))));
            const __m256 v3 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(3))));
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(wt, v0));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(wt, v1));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(wt, v2));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(wt, v3));
        }
        _mm256_storeu_ps(dst + x0, a0);
        _mm256_storeu_ps(dst + x0 + 8, a1);
        _mm256_storeu_ps(dst + x0 + 16, a2);
        _mm256_storeu_ps(dst + x0 + 24, a3);
    }
    if (x0 < n) pull_u8_loop(src + x0, stride, w, count, n - x0, dst + x0, more);
}

}  // namespace

const ResizeRows& avx2_resize_rows() {
    static constexpr ResizeRows rows{accumulate_row, widen_u8, widen_u16, store_u8, store_u16,
                                     pull_u8_avx2,   pull_u16, pull_f32,  horizontal};
    return rows;
}

}  // namespace pel_imaging::detail

#endif
