// Baseline JPEG encoding (thumbnails, test fixtures). Rgb8 and L8 are written as they are;
// other layouts are converted to Rgb8 first. Quality 1..100.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "imaging/image.h"
#include "imaging/result.h"

namespace pel_imaging {

// How the file is laid out. The defaults are libjpeg's: chroma sampled 2 × 2, JFIF 1.01, the
// quantisation tables ahead of the frame header.
struct JpegSettings {
    int quality = 75;
    bool subsample_chroma = true;      // false: every component sampled 1 × 1 (4:4:4)
    uint8_t jfif_minor_version = 1;    // the APP0 segment's version is 1.this
    bool frame_before_tables = false;  // true: SOF0 follows the APP0 segment, ahead of the DQTs
};

Expected<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality);
Expected<std::vector<uint8_t>> encode_jpeg(const Image& image, const JpegSettings& settings);
Status write_jpeg(const std::filesystem::path& path, const Image& image, int quality);

}  // namespace pel_imaging
