// Exposure and highlight measures: the luminance histogram of the exposure image, and the
// clipped pixels and blown regions of the 8-bit RGB highlight image.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace vh_photo_core {

using pel_imaging::GrayImage;
using pel_imaging::Image;

// Shares are fractions of the pixel count; luminance values are divided by 255. All 0 for an
// empty image.
struct ExposureStats {
    double clip_high_share = 0;  // levels 250..255
    double clip_low_share = 0;   // levels 0..5
    double mean_luma = 0;
    double luma_entropy = 0;  // bits, 0..8
    double median_luma = 0;
    double p99_luma = 0;
    double bright_share = 0;  // levels 154..255
};

ExposureStats exposure_stats(const GrayImage& exposure);

struct HighlightStats {
    double clipped_share = 0;         // all three channels at 250 or more
    double partly_clipped_share = 0;  // some channel at 250 or more, not all
    double near_white_share = 0;      // neither, all channels at 235 or more
    double blown_share = 0;           // clipped regions that are not small bright spots
    double largest_blown_share = 0;   // the largest clipped region, spots included
};

// One 8-connected region of fully clipped pixels.
struct BlownRegion {
    double area_share = 0;     // pixel count / image pixel count
    double fill = 0;           // pixel count / bounding-box area
    double ring_gradient = 0;  // mean gradient magnitude of the unclipped pixels around it
};

// Regions of the highlight image in the order found (row-major by their first pixel).
// `rgb` must be 8-bit RGB.
std::vector<BlownRegion> blown_regions(const Image& rgb);

// A small, compact clipped region with a sharp surrounding: a lamp or a specular glint.
bool is_small_bright_spot(const BlownRegion& region);

// `rgb` must be 8-bit RGB; any other layout gives all 0.
HighlightStats highlight_stats(const Image& rgb);

}  // namespace vh_photo_core
