// The analysis driver's own pieces: the reduced working images and the values it computes
// directly. analyze_file itself is declared in lib.h.
#pragma once

#include <cstdint>

#include "imaging/image.h"
#include "vh-photo-core/src/lib.h"
#include "vh-photo-core/src/meta.h"

namespace vh_photo_core {

using pel_imaging::GrayImage;
using pel_imaging::Image;
using pel_imaging::PixelLayout;

inline constexpr uint32_t kDetailLongSide = 1024;
inline constexpr uint32_t kExposureLongSide = 512;

// Size after shrinking so that the long side is at most `limit`: floor(side * limit / long),
// at least 1; unchanged when the long side is within the limit.
struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};
Size shrunk_size(uint32_t width, uint32_t height, uint32_t limit);

// Triangle-filter reduction to `shrunk_size`; a copy when no reduction is needed.
GrayImage shrink_to_long_side(const GrayImage& image, uint32_t limit);
Image shrink_to_long_side(const Image& image, uint32_t limit);

// Bits per pixel of the layout: 8 for 8-bit gray up to 128 for 32-bit float RGBA.
uint32_t bits_per_pixel(PixelLayout layout);

// Every measure of a decoded (upright) image, with the metadata already read; the image is
// moved into the result. analyze_file is decode_image, read_photo_metadata, then this.
PhotoAnalysis analyze_image(Image image, const PhotoMetadata& metadata);

}  // namespace vh_photo_core
