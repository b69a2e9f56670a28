// Sample access shared by the resamplers: every layout is resized per sample type, with the
// channels interleaved as stored.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/imaging/image.h"

namespace pel_platform::imaging::detail {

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

}  // namespace pel_platform::imaging::detail
