// From a file path to upright pixels: HEIF, camera RAW or the image codecs, chosen by the file
// name's extension. Errors are plain texts; the RAW and HEIF roads' texts begin with "raw: " and
// "heif: ". Every function here is re-entrant and keeps no state between calls.
#pragma once

#include "imaging/exif.h"
#include "imaging/image.h"
#include "imaging/raw.h"
#include "platform/expected.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vh_photo_core {

using pel_imaging::exif::SRational;
using pel_imaging::exif::URational;
using pel_imaging::Image;

// Largest width × height that the HEIF and codec roads accept (equality passes).
inline constexpr uint64_t kPixelLimit = 268'435'456;
// An embedded RAW image is used when its longer side reaches this, otherwise the sensor data
// is developed.
inline constexpr uint32_t kPreviewSize = 1600;

struct RawGps {
    std::optional<std::string> latitude_ref;
    std::optional<std::string> longitude_ref;
    std::optional<std::array<URational, 3>> latitude;   // degrees, minutes, seconds
    std::optional<std::array<URational, 3>> longitude;
};

// The camera RAW decoder's metadata block of one file, values as the camera stored them.
struct RawMetadata {
    std::string make;
    std::string model;
    std::optional<uint16_t> orientation;       // EXIF Orientation value
    std::optional<std::string> capture_date;   // "YYYY:MM:DD HH:MM:SS" as written
    std::optional<std::string> sub_sec_time;   // digits
    std::optional<uint16_t> iso_speed_rating;             // PhotographicSensitivity
    std::optional<uint32_t> recommended_exposure_index;   // the two 32-bit sensitivities
    std::optional<uint32_t> iso_speed;
    std::optional<URational> exposure_time;
    std::optional<URational> f_number;
    std::optional<URational> focal_length;
    std::optional<SRational> exposure_bias;
    std::optional<RawGps> gps;
};

struct DecodedImage {
    Image image;
    std::optional<RawMetadata> raw_metadata;  // camera RAW files whose block could be read
};

enum class DecodeRoad : uint8_t { Heif, Raw, Codec };

// The road a file takes, from its name's extension alone.
DecodeRoad decode_road(const std::filesystem::path& path);

// True when the name alone makes decode_image fail, before the file is opened: the codecs' road
// with an extension that names none of their formats (a document, a video, no extension).
bool names_no_decoder(const std::filesystem::path& path);

pel_platform::Expected<DecodedImage> decode_image(const std::filesystem::path& path);

// The RAW block from LibRaw's reading and the file's own EXIF data (null when unreadable):
// EXIF values as stored win; LibRaw's floats fill only what the EXIF data lacks.
RawMetadata raw_metadata_from(const pel_imaging::raw::Metadata& libraw, const pel_imaging::exif::ExifData* exif);

// Turns an image upright by an EXIF Orientation value; values outside 2..8 leave it unchanged.
Image apply_orientation(Image image, uint32_t orientation);

// Passes when width × height is at most kPixelLimit; otherwise the pixel-limit text.
pel_platform::Status check_decode_limit(uint32_t width, uint32_t height);

}  // namespace vh_photo_core
