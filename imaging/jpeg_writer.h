// Baseline JPEG encoding (thumbnails, test fixtures). Rgb8 and L8 are written as they are;
// other layouts are converted to Rgb8 first. Quality 1..100.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "imaging/image.h"
#include "imaging/result.h"

namespace pel_imaging {

Expected<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality);
Status write_jpeg(const std::filesystem::path& path, const Image& image, int quality);

}  // namespace pel_imaging
