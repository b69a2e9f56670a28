#include "imaging/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pel_imaging {
namespace {

inline uint8_t from16(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); }
inline uint8_t from_float(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// Reads sample c of pixel i as an 8-bit value.
struct Sampler {
    const uint8_t* data;
    PixelLayout layout;
    unsigned channels;
    uint8_t get(size_t i, unsigned c) const {
        const size_t k = i * channels + c;
        switch (bytes_per_sample(layout)) {
            case 1: return data[k];
            case 2: { uint16_t v; std::memcpy(&v, data + 2 * k, 2); return from16(v); }
            default: { float v; std::memcpy(&v, data + 4 * k, 4); return from_float(v); }
        }
    }
};

// Fixed-point weights summing to 65536.
constexpr uint32_t kR = 13933, kG = 46871, kB = 4732;
inline uint8_t luma(uint32_t r, uint32_t g, uint32_t b) { return uint8_t((r * kR + g * kG + b * kB + 32768) >> 16); }

template <unsigned CH>
void luma_scalar(const uint8_t* src, size_t n, uint8_t* dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = luma(src[CH * i], src[CH * i + 1], src[CH * i + 2]);
}

#if defined(__x86_64__)
// The same fixed-point sum, four pixels per register: a byte shuffle lays out (R, G) and (B, G)
// as 16-bit pairs, and two multiply-adds with (kR, kG1) and (kB, kG2), kG1 + kG2 = kG (each
// pair's weights must fit in 16 bits), give the exact 32-bit sum. Every load of 16 bytes covers
// four pixels; for RGB it reads four bytes past them, so the last pixels go the scalar way.
struct LumaShuffles {
    __m128i take_rg, take_bg, w_rg, w_bg;
};

__attribute__((target("ssse3"))) inline __m128i luma_of_four(const uint8_t* p, const LumaShuffles& k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(v, k.take_rg), k.w_rg),
                                      _mm_madd_epi16(_mm_shuffle_epi8(v, k.take_bg), k.w_bg));
    return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
}

template <unsigned CH>
__attribute__((target("ssse3"))) LumaShuffles luma_shuffles() {
    constexpr char z = char(0x80);  // shuffle index that yields 0
    constexpr char c = char(CH);
    constexpr int16_t r = int16_t(kR), b = int16_t(kB), g1 = int16_t(kG / 2), g2 = int16_t(kG - kG / 2);
    return LumaShuffles{
        _mm_setr_epi8(0, z, 1, z, c, z, c + 1, z, 2 * c, z, 2 * c + 1, z, 3 * c, z, 3 * c + 1, z),
        _mm_setr_epi8(2, z, 1, z, c + 2, z, c + 1, z, 2 * c + 2, z, 2 * c + 1, z, 3 * c + 2, z, 3 * c + 1, z),
        _mm_setr_epi16(r, g1, r, g1, r, g1, r, g1),
        _mm_setr_epi16(b, g2, b, g2, b, g2, b, g2),
    };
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
#endif

// The same with AVX2: each register holds two groups of four pixels, one per half (its
// shuffles work within halves); the packs interleave the halves, which one permute undoes.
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
    constexpr size_t kOverRead = CH == 3 ? 2 : 0;
    size_t i = 0;
    for (; i + 32 + kOverRead <= n; i += 32) {
        const uint8_t* p = src + CH * i;
        const __m256i lo = _mm256_packs_epi32(luma_of_eight<CH>(p, k), luma_of_eight<CH>(p + 8 * CH, k));
        const __m256i hi = _mm256_packs_epi32(luma_of_eight<CH>(p + 16 * CH, k), luma_of_eight<CH>(p + 24 * CH, k));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
    }
    luma_ssse3<CH>(src + CH * i, n - i, dst + i);
}

// 8-bit RGB or RGBA to luminance, with the vector path where the processor has it.
template <unsigned CH>
void luma_of_8bit(const uint8_t* src, size_t n, uint8_t* dst) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2) return luma_avx2<CH>(src, n, dst);
    if (ssse3) return luma_ssse3<CH>(src, n, dst);
#endif
    luma_scalar<CH>(src, n, dst);
}

}  // namespace

GrayImage to_luma8(const Image& image) {
    GrayImage out;
    out.width = image.width;
    out.height = image.height;
    const size_t n = size_t(image.width) * image.height;
    out.pixels.resize(n);
    const unsigned ch = channel_count(image.layout);
    const uint8_t* src = image.data.data();
    uint8_t* dst = out.pixels.data();
    if (image.layout == PixelLayout::Rgb8) {
        luma_of_8bit<3>(src, n, dst);
        return out;
    }
    if (image.layout == PixelLayout::Rgba8) {
        luma_of_8bit<4>(src, n, dst);
        return out;
    }
    if (image.layout == PixelLayout::L8 || image.layout == PixelLayout::La8) {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i * ch];
        return out;
    }
    if (image.layout == PixelLayout::Rgb32F || image.layout == PixelLayout::Rgba32F) {
        for (size_t i = 0; i < n; ++i) {
            float p[3];
            std::memcpy(p, src + i * ch * 4, sizeof p);
            out.pixels[i] = from_float(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
        }
        return out;
    }
    // 16-bit: weight at full precision, then scale once.
    for (size_t i = 0; i < n; ++i) {
        uint16_t p[3];
        if (ch >= 3) {
            std::memcpy(p, src + i * ch * 2, sizeof p);
            const double y = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            dst[i] = uint8_t(std::clamp(y * 255.0 / 65535.0 + 0.5, 0.0, 255.0));
        } else {
            std::memcpy(p, src + i * ch * 2, 2);
            dst[i] = from16(p[0]);
        }
    }
    return out;
}

namespace {
Image to_8bit(const Image& image, bool alpha) {
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    const unsigned och = alpha ? 4 : 3;
    const size_t n = size_t(image.width) * image.height;
    out.data.resize(n * och);
    const unsigned ch = channel_count(image.layout);
    const Sampler s{image.data.data(), image.layout, ch};
    uint8_t* dst = out.data.data();
    if (image.layout == PixelLayout::Rgb8 && !alpha) {
        std::memcpy(dst, image.data.data(), n * 3);
        return out;
    }
    for (size_t i = 0; i < n; ++i, dst += och) {
        if (ch >= 3) {
            dst[0] = s.get(i, 0);
            dst[1] = s.get(i, 1);
            dst[2] = s.get(i, 2);
        } else {
            dst[0] = dst[1] = dst[2] = s.get(i, 0);
        }
        if (alpha) dst[3] = has_alpha(image.layout) ? s.get(i, ch - 1) : 255;
    }
    return out;
}
}  // namespace

Image to_rgb8(const Image& image) { return to_8bit(image, false); }
Image to_rgba8(const Image& image) { return to_8bit(image, true); }

Image to_image(const GrayImage& gray) {
    Image out;
    out.width = gray.width;
    out.height = gray.height;
    out.layout = PixelLayout::L8;
    out.data = gray.pixels;
    return out;
}

GrayImage to_gray(const Image& l8) {
    if (l8.layout != PixelLayout::L8) return to_luma8(l8);
    GrayImage out;
    out.width = l8.width;
    out.height = l8.height;
    out.pixels = l8.data;
    return out;
}

}  // namespace pel_imaging
