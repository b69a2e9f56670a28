// Motion-blur measure: how unevenly the mid-band spectral power of the photo's centre square
// spreads over 36 direction bins of 5 degrees.
#pragma once

#include <array>
#include <optional>

#include "imaging/image.h"

namespace vh_photo_core {

using pel_imaging::GrayImage;

struct MotionEstimate {
    double anisotropy = 0;             // 0 even over the directions .. 1 very uneven
    std::optional<double> direction;  // centre of the weakest bin, degrees; only above 0.2
};

inline constexpr uint32_t kMotionSquare = 256;

// The centre square of the luminance (side = the shorter side), resampled to 256 x 256 with the
// triangle filter; empty when the image is.
GrayImage motion_square(const GrayImage& luma);

// Anisotropy from the fifth largest and fifth smallest of the 36 bin means, and the direction
// of the weakest bin (the lowest-numbered among equals).
MotionEstimate motion_from_bin_means(const std::array<double, 36>& means);

// The measure of a 256 x 256 square; any other size gives anisotropy 0 and no direction.
MotionEstimate motion_from_square(const GrayImage& square);

// The measure of a full luminance image of any size.
MotionEstimate motion_estimate(const GrayImage& luma);

}  // namespace vh_photo_core
