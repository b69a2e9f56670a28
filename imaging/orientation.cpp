/*
 * Rotates images by quarter turns and mirrors them by copying each pixel into a fresh buffer of
 * the same size. apply hands the buffer to transform, which chooses a copy loop by bytes per
 * pixel, and swaps width and height for the 90 and 270 turns. GrayImage calls go through an L8
 * Image and back. EXIF Orientation values are mapped onto these operations, with 5 and 7 composed
 * of a mirror followed by a turn.
 */
#include "imaging/orientation.h"

#include <array>
#include <cstring>
#include <utility>

namespace pel_imaging {
namespace {

enum class Turn { Cw90, Cw180, Cw270, MirrorX, MirrorY };

// Px only gives the memcpy size N; pixels are copied as raw bytes.
template <size_t N>
void transform_pixels(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h, Turn turn) {
    using Px = std::array<uint8_t, N>;
    const size_t wz = w, hz = h;
    auto in = [&](size_t x, size_t y) -> const uint8_t* { return src + (y * wz + x) * N; };
    switch (turn) {
        // With w=3, h=2, the source pixel (0,0) goes to index 0*2 + 1 = 1, which is the top-right
        // of the 2-wide result, so the turn is clockwise.
        case Turn::Cw90:  // (x, y) -> (h-1-y, x) in an h-wide result
            for (size_t y = 0; y < hz; ++y)
                for (size_t x = 0; x < wz; ++x) std::memcpy(dst + (x * hz + (hz - 1 - y)) * N, in(x, y), sizeof(Px));
            break;
        // With w=3, h=2, the source pixel (0,0) goes to index 2*2 + 0 = 4, which is row 2, column
        // 0 of the result: the bottom-left.
        case Turn::Cw270:  // (x, y) -> (y, w-1-x)
            for (size_t y = 0; y < hz; ++y)
                for (size_t x = 0; x < wz; ++x) std::memcpy(dst + ((wz - 1 - x) * hz + y) * N, in(x, y), sizeof(Px));
            break;
        case Turn::Cw180:
            for (size_t y = 0; y < hz; ++y)
                for (size_t x = 0; x < wz; ++x)
                    std::memcpy(dst + ((hz - 1 - y) * wz + (wz - 1 - x)) * N, in(x, y), sizeof(Px));
            break;
        case Turn::MirrorX:
            for (size_t y = 0; y < hz; ++y)
                for (size_t x = 0; x < wz; ++x) std::memcpy(dst + (y * wz + (wz - 1 - x)) * N, in(x, y), sizeof(Px));
            break;
        case Turn::MirrorY:
            // A top-bottom mirror keeps each row intact, so whole rows are copied.
            for (size_t y = 0; y < hz; ++y) std::memcpy(dst + (hz - 1 - y) * wz * N, in(0, y), wz * N);
            break;
    }
}

void transform(const uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h, unsigned bpp, Turn t) {
    switch (bpp) {
        case 1: return transform_pixels<1>(src, dst, w, h, t);
        case 2: return transform_pixels<2>(src, dst, w, h, t);
        case 3: return transform_pixels<3>(src, dst, w, h, t);
        case 4: return transform_pixels<4>(src, dst, w, h, t);
        case 6: return transform_pixels<6>(src, dst, w, h, t);
        case 8: return transform_pixels<8>(src, dst, w, h, t);
        case 12: return transform_pixels<12>(src, dst, w, h, t);
        // Every bytes-per-pixel value not listed above is copied as 16 bytes.
        default: return transform_pixels<16>(src, dst, w, h, t);
    }
}

Image apply(Image image, Turn t) {
    // An empty image has no pixels to move; only the dimensions swap for quarter turns.
    if (image.width == 0 || image.height == 0) {
        if (t == Turn::Cw90 || t == Turn::Cw270) std::swap(image.width, image.height);
        return image;
    }
    // Every turn and mirror keeps the pixel count, so the output buffer has the input's size.
    PixelBuffer out(image.data.size());
    transform(image.data.data(), out.data(), image.width, image.height, bytes_per_pixel(image.layout), t);
    image.data = std::move(out);
    if (t == Turn::Cw90 || t == Turn::Cw270) std::swap(image.width, image.height);
    return image;
}

GrayImage apply(GrayImage g, Turn t) {
    Image i{g.width, g.height, PixelLayout::L8, std::move(g.pixels)};
    i = apply(std::move(i), t);
    return GrayImage{i.width, i.height, std::move(i.data)};
}

}  // namespace

Image rotate90(Image image) { return apply(std::move(image), Turn::Cw90); }
Image rotate180(Image image) { return apply(std::move(image), Turn::Cw180); }
Image rotate270(Image image) { return apply(std::move(image), Turn::Cw270); }
Image flip_horizontal(Image image) { return apply(std::move(image), Turn::MirrorX); }
Image flip_vertical(Image image) { return apply(std::move(image), Turn::MirrorY); }

GrayImage rotate90(GrayImage image) { return apply(std::move(image), Turn::Cw90); }
GrayImage rotate180(GrayImage image) { return apply(std::move(image), Turn::Cw180); }
GrayImage rotate270(GrayImage image) { return apply(std::move(image), Turn::Cw270); }
GrayImage flip_horizontal(GrayImage image) { return apply(std::move(image), Turn::MirrorX); }
GrayImage flip_vertical(GrayImage image) { return apply(std::move(image), Turn::MirrorY); }

Image apply_exif_orientation(Image image, uint32_t value) {
    switch (value) {
        case 2: return flip_horizontal(std::move(image));
        case 3: return rotate180(std::move(image));
        case 4: return flip_vertical(std::move(image));
        // A left-right mirror followed by a 270 turn transposes the image.
        case 5: return rotate270(flip_horizontal(std::move(image)));
        case 6: return rotate90(std::move(image));
        // A left-right mirror followed by a 90 turn transverses the image.
        case 7: return rotate90(flip_horizontal(std::move(image)));
        case 8: return rotate270(std::move(image));
        // Values 1 and 0, and every value above 8, leave the image as it is.
        default: return image;
    }
}

}  // namespace pel_imaging
