/*
 * Converts decoded images between pixel layouts and reduces them to 8-bit luminance. For Rgb8 and
 * Rgba8, the luminance comes from a pair of loop pointers chosen on each call from the level that
 * detail::luma_simd reports. Every other layout is converted by the scalar loops here. Sampler
 * turns any 1-, 2- or 4-byte sample into an 8-bit value for to_8bit, which serves both to_rgb8 and
 * to_rgba8. to_image and to_gray copy pixels between a GrayImage and an L8 Image.
 */
#include "imaging/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/convert_levels.h"

namespace pel_imaging {

#if defined(__x86_64__)
// On x86-64 the dispatcher is given the Ssse3 and Avx2 levels. constinit makes it a
// constant-initialised object, ready before any dynamic initialiser could convert an image.
constinit SimdDispatch detail::luma_simd{SimdLevel::Ssse3, SimdLevel::Avx2};
#else
// Other targets get a default-constructed dispatcher, and luma_loops_at returns the plain loops
// there whatever level it reports.
constinit SimdDispatch detail::luma_simd;
#endif

const detail::LumaLoops& detail::plain_luma_loops() {
    static constexpr LumaLoops loops{luma_scalar<3>, luma_scalar<4>};
    return loops;
}

namespace {

// Rounds v * 255 / 65535 to nearest by adding 32767 (half of 65535) before the integer division.
// For example, 32768 gives (8355840 + 32767) / 65535 = 128, and 65535 gives 255.
inline uint8_t from16(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); }
inline uint8_t from_float(float v) {
    // Any comparison with NaN is false, so the negated test sends NaN to 0 together with zero and
    // negatives.
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    // Values in (0, 1) are rounded half up; for example, 0.5 gives 127.5 + 0.5, which is 128.
    return uint8_t(v * 255.0f + 0.5f);
}

// Reads sample c of pixel i as an 8-bit value.
struct Sampler {
    const uint8_t* data;
    PixelLayout layout;
    unsigned channels;
    uint8_t get(size_t i, unsigned c) const {
        // k is the index of the sample counted in samples, then scaled by 2 or 4 to find its
        // bytes. memcpy reads them without assuming alignment; any size other than 1 or 2 bytes is
        // read as a float.
        const size_t k = i * channels + c;
        switch (bytes_per_sample(layout)) {
            case 1: return data[k];
            case 2: { uint16_t v; std::memcpy(&v, data + 2 * k, 2); return from16(v); }
            default: { float v; std::memcpy(&v, data + 4 * k, 4); return from_float(v); }
        }
    }
};

// A level other than Avx2 or Ssse3 falls through to the scalar loops.
const detail::LumaLoops& luma_loops_at(SimdLevel level) {
#if defined(__x86_64__)
    if (level == SimdLevel::Avx2) return detail::avx2_luma_loops();
    if (level == SimdLevel::Ssse3) return detail::ssse3_luma_loops();
#endif
    (void)level;
    return detail::plain_luma_loops();
}

}  // namespace

void rgb8_to_luma8(const uint8_t* rgb, size_t n, uint8_t* luma) {
    luma_loops_at(detail::luma_simd.current()).rgb8(rgb, n, luma);
}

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
        luma_loops_at(detail::luma_simd.current()).rgb8(src, n, dst);
        return out;
    }
    if (image.layout == PixelLayout::Rgba8) {
        luma_loops_at(detail::luma_simd.current()).rgba8(src, n, dst);
        return out;
    }
    if (image.layout == PixelLayout::L8 || image.layout == PixelLayout::La8) {
        // Takes the first sample of each pixel. The stride ch skips La8's alpha.
        for (size_t i = 0; i < n; ++i) dst[i] = src[i * ch];
        return out;
    }
    // Uses the real-valued weights on the first three floats and clamps only the weighted sum. An
    // out-of-range channel can therefore still give an in-range result; the stride ch * 4 skips
    // any alpha.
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
    // Rgb8 into Rgb8 is a straight copy of n * 3 bytes; every other pair goes sample by sample
    // through Sampler.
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
            // A grey source is repeated into all three colour channels.
            dst[0] = dst[1] = dst[2] = s.get(i, 0);
        }
        // Layouts with alpha keep it as their last channel; those without it get 255, opaque.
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
    // Anything but L8 is reduced to luminance rather than refused.
    if (l8.layout != PixelLayout::L8) return to_luma8(l8);
    GrayImage out;
    out.width = l8.width;
    out.height = l8.height;
    out.pixels = l8.data;
    return out;
}

}  // namespace pel_imaging
