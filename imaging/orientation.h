// Quarter turns (clockwise) and mirrors for every pixel layout. 90 and 270 swap width and height.
#pragma once

#include "imaging/image.h"

namespace pel_imaging {

Image rotate90(Image image);
Image rotate180(Image image);
Image rotate270(Image image);
Image flip_horizontal(Image image);  // mirror left-right
Image flip_vertical(Image image);    // mirror top-bottom

GrayImage rotate90(GrayImage image);
GrayImage rotate180(GrayImage image);
GrayImage rotate270(GrayImage image);
GrayImage flip_horizontal(GrayImage image);
GrayImage flip_vertical(GrayImage image);

// Turns an image upright by an EXIF Orientation value (1..8): 2 mirrors, 3 half-turns, 4 flips,
// 5 transposes, 6 turns clockwise, 7 transverses, 8 turns counter-clockwise. Any other value
// leaves the image as it is.
Image apply_exif_orientation(Image image, uint32_t value);

}  // namespace pel_imaging
