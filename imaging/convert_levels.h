// The luminance loops of 8-bit RGB and RGBA by instruction-set level: the plain one in
// convert.cpp, SSSE3 in convert_ssse3.cpp and AVX2 in convert_avx2.cpp. Every level gives the
// rounded fixed-point sum of luma() exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/simd_level.h"

namespace pel_imaging::detail {

// The level of to_luma8 for Rgb8 and Rgba8: Plain, Ssse3 or Avx2.
extern SimdDispatch luma_simd;

// Fixed-point weights summing to 65536.
inline constexpr uint32_t kLumaR = 13933, kLumaG = 46871, kLumaB = 4732;
inline uint8_t luma(uint32_t r, uint32_t g, uint32_t b) {
    return uint8_t((r * kLumaR + g * kLumaG + b * kLumaB + 32768) >> 16);
}

template <unsigned CH>
void luma_scalar(const uint8_t* src, size_t n, uint8_t* dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = luma(src[CH * i], src[CH * i + 1], src[CH * i + 2]);
}

// The loops of one level: n pixels of 3 or 4 bytes to n luminance bytes.
struct LumaLoops {
    void (*rgb8)(const uint8_t* src, size_t n, uint8_t* dst);
    void (*rgba8)(const uint8_t* src, size_t n, uint8_t* dst);
    template <unsigned CH>
    auto of() const {
        return CH == 3 ? rgb8 : rgba8;
    }
};

const LumaLoops& plain_luma_loops();

#if defined(__x86_64__)
const LumaLoops& ssse3_luma_loops();
const LumaLoops& avx2_luma_loops();

// The vector loops take the same fixed-point sum four pixels per 128 bits: a byte shuffle lays
// out (R, G) and (B, G) as 16-bit pairs, and two multiply-adds with (kR, kG1) and (kB, kG2),
// kG1 + kG2 = kG (each pair's weights must fit in 16 bits), give the exact 32-bit sum. These
// are the shuffles and weights for pixels of CH bytes; building them takes only SSE2.
struct LumaShuffles {
    __m128i take_rg, take_bg, w_rg, w_bg;
};

template <unsigned CH>
LumaShuffles luma_shuffles() {
    constexpr char z = char(0x80);  // shuffle index that yields 0
    constexpr char c = char(CH);
    constexpr int16_t r = int16_t(kLumaR), b = int16_t(kLumaB), g1 = int16_t(kLumaG / 2), g2 = int16_t(kLumaG - kLumaG / 2);
    return LumaShuffles{
        _mm_setr_epi8(0, z, 1, z, c, z, c + 1, z, 2 * c, z, 2 * c + 1, z, 3 * c, z, 3 * c + 1, z),
        _mm_setr_epi8(2, z, 1, z, c + 2, z, c + 1, z, 2 * c + 2, z, 2 * c + 1, z, 3 * c + 2, z, 3 * c + 1, z),
        _mm_setr_epi16(r, g1, r, g1, r, g1, r, g1),
        _mm_setr_epi16(b, g2, b, g2, b, g2, b, g2),
    };
}
#endif

}  // namespace pel_imaging::detail
