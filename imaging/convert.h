// Conversions between pixel layouts. 16-bit samples are scaled by 255/65535 and float samples
// (0..1) by 255, both rounded and clamped; alpha is dropped or added as opaque.
#pragma once

#include "imaging/image.h"

namespace pel_imaging {

// Luminance 0.2126 R + 0.7152 G + 0.0722 B on the gamma-encoded values; alpha ignored.
GrayImage to_luma8(const Image& image);
// The same luminance for n packed 8-bit RGB pixels.
void rgb8_to_luma8(const uint8_t* rgb, size_t n, uint8_t* luma);
Image to_rgb8(const Image& image);
Image to_rgba8(const Image& image);

// A GrayImage as an L8 Image and back (copies).
Image to_image(const GrayImage& gray);
GrayImage to_gray(const Image& l8);

}  // namespace pel_imaging
