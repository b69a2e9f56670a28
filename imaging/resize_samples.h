// Sample access shared by the resamplers: every layout is resized per sample type, with the
// channels interleaved as stored.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/image.h"

namespace pel_imaging::detail {

enum class SampleType { U8, U16, F32 };

inline SampleType sample_type(PixelLayout l) {
    switch (bytes_per_sample(l)) {
        case 1: return SampleType::U8;
        case 2: return SampleType::U16;
        default: return SampleType::F32;
    }
}

// Rounds and clamps an accumulated value into the sample type; float samples are kept as they
// are, since HDR values above 1 are legitimate.
template <class S>
inline S store_sample(double v) {
    if constexpr (std::is_same_v<S, float>) {
        return float(v);
    } else {
        constexpr double hi = std::is_same_v<S, uint8_t> ? 255.0 : 65535.0;
        return S(std::clamp(std::floor(v + 0.5), 0.0, hi));
    }
}

// A zero-filled width x height image of the source's layout, filled by body(out, S{}) with S
// the layout's sample type; empty sources and targets skip the body.
template <class Body>
Image resample_into(const Image& image, uint32_t width, uint32_t height, Body&& body) {
    Image out;
    out.width = width;
    out.height = height;
    out.layout = image.layout;
    out.data.assign(size_t(width) * height * bytes_per_pixel(image.layout), 0);
    if (out.data.empty() || image.width == 0 || image.height == 0) return out;
    switch (sample_type(image.layout)) {
        case SampleType::U8: body(out, uint8_t{}); break;
        case SampleType::U16: body(out, uint16_t{}); break;
        case SampleType::F32: body(out, float{}); break;
    }
    return out;
}

}  // namespace pel_imaging::detail
