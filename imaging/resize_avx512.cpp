// The resampler's 8-bit vertical pass in AVX-512; every other row loop is the AVX2 one, since
// built for AVX-512 the compiler would fuse their multiply-adds and change the sums.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/resize_levels.h"

namespace pel_imaging::detail {
namespace {

// 64 sums in four registers. The instruction set has fused multiply-adds, which round once and
// would change the sums: the empty asm keeps each product a value of its own, so that it is
// rounded before it is added.
// GCC 12 warns about the undefined upper half inside its own widening intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) void pull_u8_avx512(const uint8_t* src, size_t stride, const float* w,
                                                      uint32_t count, size_t n, float* dst, bool more) {
    size_t x0 = 0;
    for (; x0 + 64 <= n; x0 += 64) {
        __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
        if (more)
            for (int k = 0; k < 4; ++k) acc[k] = _mm512_loadu_ps(dst + x0 + 16 * k);
        const uint8_t* s = src + x0;
        for (uint32_t t = 0; t < count; ++t, s += stride) {
            const __m512 wt = _mm512_set1_ps(w[t]);
            _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetch), _MM_HINT_T0);
            for (int k = 0; k < 4; ++k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
                __m512 product = _mm512_mul_ps(wt, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
                asm("" : "+v"(product));
                acc[k] = _mm512_add_ps(acc[k], product);
            }
        }
        for (int k = 0; k < 4; ++k) _mm512_storeu_ps(dst + x0 + 16 * k, acc[k]);
    }
    // A processor with AVX-512 has AVX2.
    if (x0 < n) avx2_resize_rows().pull_u8(src + x0, stride, w, count, n - x0, dst + x0, more);
}
#pragma GCC diagnostic pop

}  // namespace

const ResizeRows& avx512_resize_rows() {
    static const ResizeRows rows = [] {
        ResizeRows r = avx2_resize_rows();
        r.pull_u8 = pull_u8_avx512;
        return r;
    }();
    return rows;
}

}  // namespace pel_imaging::detail

#endif
