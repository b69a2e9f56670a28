// Flat-content test: a picture made mostly of plain areas (a screenshot, a graphic) that names
// no camera.
#pragma once

#include "imaging/image.h"

namespace vh_photo_core {

using pel_imaging::GrayImage;

// Share of the sampled pixels (every second interior row and column) whose right and lower
// neighbours differ by less than 2 levels; 0 below 3 x 3.
double plain_share(const GrayImage& luma);

// At least 60% plain, and the metadata gave neither a camera make nor a model.
bool is_flat_content(const GrayImage& luma, bool names_camera);

}  // namespace vh_photo_core
