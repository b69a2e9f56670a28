// A photo's metadata: from the RAW decoder's block when decoding delivered one, otherwise from
// the file's EXIF data. Nothing here fails: what cannot be read is absent or takes its default.
#pragma once

#include "imaging/exif.h"
#include "vh-photo-core/src/decode.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vh_photo_core {

// What the application shows with a photo; present only under the rule of has_summary_key.
struct ExifSummary {
    std::optional<std::string> camera_make;
    std::optional<std::string> camera_model;
    std::optional<std::string> date_taken;
    std::optional<uint32_t> iso;
    std::optional<double> f_number;
    std::optional<std::string> exposure_time;
    std::optional<std::string> focal_length;
    std::optional<double> gps_lat;
    std::optional<double> gps_lon;

    // A summary is kept only when it names the camera, the date or a latitude.
    bool has_summary_key() const {
        return camera_make || camera_model || date_taken || gps_lat;
    }

    bool operator==(const ExifSummary&) const = default;
};

struct PhotoMetadata {
    std::optional<ExifSummary> exif;
    std::optional<int64_t> date_taken_ms;  // camera's local time read as UTC
    std::optional<double> exposure_bias;   // EV
    std::string orientation = "Top-left";
    std::optional<uint32_t> iso;
    uint32_t dpi = 72;
};

PhotoMetadata read_photo_metadata(const std::filesystem::path& path,
                                  const std::optional<RawMetadata>& raw_metadata);

// The field text of a tag, trimmed, stripped of the double quotes at its ends, trimmed again;
// absent when the field is missing or nothing is left.
std::optional<std::string> exif_text(const pel_imaging::exif::ExifData& data, uint16_t tag,
                                     pel_imaging::exif::Context context);

std::optional<int64_t> parse_exif_datetime(std::string_view text);
std::optional<int64_t> parse_date_field(std::string_view text, size_t start, size_t end);
// Milliseconds since 1970-01-01T00:00:00 of a proleptic Gregorian date and time (year >= 0).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second);
int64_t subsec_millis(std::optional<std::string_view> text);
std::string exif_datetime_to_iso(std::string_view text);

std::optional<double> exif_gps_coordinate(const pel_imaging::exif::ExifData& data,
                                          uint16_t value_tag, uint16_t ref_tag, char negative);
std::optional<double> raw_gps_coordinate(const std::optional<std::array<URational, 3>>& value,
                                         const std::optional<std::string>& ref, char negative);

// "Top-left" for no value, "Unknown" for one outside 1..8.
std::string orientation_text(std::optional<uint32_t> orientation);

// Dots per inch from the XResolution rational: rounded, halves away from zero, clamped to
// 0..4294967295 (undefined gives 0); 72 when there is none.
uint32_t dpi(std::optional<URational> x_resolution);

}  // namespace vh_photo_core
