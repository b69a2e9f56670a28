// HEIC fixtures written with libheif's own HEVC encoder.
#pragma once

#include <cstdint>

#include "test_support/bytes.h"
#include "test_support/images.h"

namespace pel_test {

// A solid Rgb8 image (lossy codecs keep flat areas close to their colour).
Image flat_rgb(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b);

// The Rgb8 image as a lossy HEIC, optionally with an Exif item (a TIFF block, with or without the
// "Exif\0\0" lead-in). Empty when this libheif has no HEVC encoder or a step fails.
Bytes heic_bytes(const Image& rgb8, const Bytes& exif = {});

}  // namespace pel_test
