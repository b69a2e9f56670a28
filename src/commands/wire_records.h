// The records that pass between the page, the commands and the scan engine, in memory. Their
// JSON forms (key order, number types, null for a number that is not finite) are written and
// read by wire_format.h. Texts here are the page's texts: a path the page sent is kept as it came
// and becomes a std::filesystem::path only where the engine opens it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "vh-photo-core/src/meta.h"

namespace pel_app_lib {

enum class FileScope : uint8_t { Photos, PhotosVideo, All };
enum class ComparisonMethod : uint8_t { Exact, Similar };
enum class Accuracy : uint8_t { Medium, High, Custom };

struct SourceFolder {
    std::string path;
    bool include_subfolders = false;
    bool enabled = false;

    bool operator==(const SourceFolder&) const = default;
};

// The scan options, fields in their declaration order (the order of the array form).
struct ScanParams {
    std::vector<SourceFolder> folders;
    std::vector<std::string> files;
    FileScope file_scope = FileScope::Photos;
    ComparisonMethod comparison_method = ComparisonMethod::Exact;
    Accuracy accuracy = Accuracy::Medium;
    uint32_t matching_level = 0;
    uint32_t bitmap_size = 0;
    uint64_t time_interval = 0;  // carried, read by no scan
    uint32_t gps = 0;            // carried, read by no scan
    bool include_rotated = false;
    bool include_flipped = false;

    bool operator==(const ScanParams&) const = default;
};

// The photo library's metadata summary, carried into the record as it is.
using ExifSummary = vh_photo_core::ExifSummary;

struct PhotoRecord {
    std::string id;
    std::string path;
    std::string name;
    std::string folder;
    uint64_t size = 0;
    int64_t mtime = 0;  // milliseconds since 1970-01-01 UTC
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dpi = 0;
    uint32_t bit_depth = 0;
    std::string orientation;
    double blur_score = 0;
    bool is_best = false;
    bool marked = false;
    std::string thumb_url;  // full path of the cached thumbnail; empty when there is none
    std::optional<ExifSummary> exif;
    // Not sent: the file's stat taken before it was read for this record (for identical files,
    // before the comparison), which a deletion finds unchanged before it removes the file.
    pel_platform::files::FileStat seen;

    bool operator==(const PhotoRecord&) const = default;
};

struct PhotoGroup {
    std::string id;
    std::vector<PhotoRecord> files;  // the best photo first

    bool operator==(const PhotoGroup&) const = default;
};

struct ScanResult {
    std::vector<PhotoGroup> groups;
    uint64_t total_duplicates = 0;
    uint64_t space_to_save_bytes = 0;
};

struct ScanProgress {
    std::string phase;
    uint64_t current = 0;
    uint64_t total = 0;
};

}  // namespace pel_app_lib
