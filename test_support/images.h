// Small images made at test time, and the encoders that write them in every format we decode:
// with the libraries we link, EXR and farbfeld byte by byte.
#pragma once

#include <tiffio.h>  // the compression codes tiff_bytes takes

#include <cstdint>
#include <vector>

#include "imaging/image.h"
#include "test_support/bytes.h"

namespace pel_test {

using pel_imaging::Image;
using pel_imaging::PixelLayout;

// Every sample distinct-ish and deterministic; 16-bit samples use the whole range, floats 0..1.
Image pattern(uint32_t w, uint32_t h, PixelLayout layout);

// A smooth picture, for lossy codecs.
Image gradient(uint32_t w, uint32_t h, PixelLayout layout);

// 8 or 16 bits per sample, grey or RGB, with or without alpha.
Bytes png_bytes(const Image& img);
// The same pixels, Adam7-interlaced.
Bytes interlaced_png_bytes(const Image& img);
// Not interlaced, with only the given row filters (PNG_FILTER_* bits) and IDAT chunks of at most
// `chunk` bytes.
Bytes filtered_png_bytes(const Image& img, int filters, size_t chunk);

// 8/16-bit grey or RGB(A), or 32-bit float RGB(A); stripped, optionally compressed.
Bytes tiff_bytes(const Image& img, uint16_t compression = COMPRESSION_NONE, uint32_t rows_per_strip = 2);

// An 8-bit indexed GIF over a fixed palette, optionally with a transparent index.
Bytes gif_bytes(uint32_t w, uint32_t h, const std::vector<uint8_t>& indices, int transparent = -1);

// Lossless and exact: the colour under fully transparent pixels is kept too.
Bytes webp_lossless_bytes(const Image& img);

Bytes jxl_lossless_bytes(const Image& img);

Bytes qoi_bytes(const Image& img);

Bytes farbfeld_bytes(const Image& rgba16);

// An uncompressed scanline OpenEXR file with FLOAT channels from an Rgb32F or Rgba32F image.
Bytes exr_bytes(const Image& img);

}  // namespace pel_test
