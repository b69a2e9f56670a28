// Synthetic images for the quality measures, each pixel given by a function of (x, y).
#pragma once

#include <array>
#include <cstdint>

#include "imaging/image.h"

namespace pel_test {

using pel_imaging::GrayImage;
using pel_imaging::Image;
using pel_imaging::PixelLayout;
using Rgb = std::array<uint8_t, 3>;

// value(x, y) -> a level, converted to uint8_t.
GrayImage gray(uint32_t w, uint32_t h, auto&& value) {
    GrayImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.pixels[size_t(y) * w + x] = uint8_t(value(x, y));
    return img;
}

// The same as an L8 image.
Image l8(uint32_t w, uint32_t h, auto&& value) {
    const GrayImage g = gray(w, h, value);
    Image img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::L8;
    img.data.assign(g.pixels.begin(), g.pixels.end());
    return img;
}

// colour(x, y) -> Rgb, as an Rgb8 image.
Image rgb(uint32_t w, uint32_t h, auto&& colour) {
    Image img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.data.assign(size_t(w) * h * 3, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            for (size_t k = 0; k < 3; ++k) img.data[(size_t(y) * w + x) * 3 + k] = c[k];
        }
    return img;
}

}  // namespace pel_test
