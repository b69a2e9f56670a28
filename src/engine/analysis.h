// One file's analysis for the scans: its size and time, the photo library's measures, whether it
// is a photo that failed to decode, and its cached thumbnail. The only place where the scan
// engine itself looks at pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/expected.h"
#include "src/engine/thumbnail.h"
#include "vh-photo-core/src/lib.h"

namespace pel_app_lib {

// Owned by the caller and moved into the group or list it builds. `candidate` carries the same
// size, time and flag as the fields below; after a failed analysis its measures are all zero,
// its optional values absent and its orientation empty.
struct AnalyzedPhoto {
    vh_photo_core::PhotoCandidate candidate;
    std::filesystem::path photo_path;      // as the caller gave it
    std::filesystem::path thumbnail_path;  // empty when there is no thumbnail
    uint64_t file_size = 0;
    int64_t mtime_ms = 0;  // last write, whole milliseconds since 1970 UTC; 0 before 1970
    bool decode_failed = false;
};

// Milliseconds since 1970 of a file time (100-ns intervals since 1601), truncated; 0 for a time
// before 1970.
int64_t mtime_ms_from_filetime(int64_t filetime);

// True when a failed analysis of this file means a photo that could not be decoded: its
// extension, in ASCII lower case, is a photo extension or "jxl". Other files (videos, notes) fail
// to analyse as a matter of course.
bool is_decode_failure_extension(const std::filesystem::path& path);

// Blocking, and safe on many workers at once. Fails only when the file's metadata (links
// followed) cannot be read; the error is the system's text. A file the photo library cannot
// analyse is kept with zeroed measures and no thumbnail, and a photo among them logs the warning
// "decode failed for image {} — kept, never auto-marked". A photo whose thumbnail cannot be
// stored is kept too, without a thumbnail; the scan's first such photo logs one warning.
pel_platform::Expected<AnalyzedPhoto> analyze_photo(const std::filesystem::path& path, ThumbnailCache& thumbnails);

// The same analysis with its warnings held back, for a caller that analyses files ahead of the
// order in which they are reported: log_analysis_warnings writes them later, as analyze_photo
// would have.
struct QuietAnalysis {
    AnalyzedPhoto photo;
    std::optional<std::string> thumbnail_error;  // why the thumbnail could not be stored
};
pel_platform::Expected<QuietAnalysis> analyze_photo_quietly(const std::filesystem::path& path,
                                                            ThumbnailCache& thumbnails);
void log_analysis_warnings(const QuietAnalysis& analysis, ThumbnailCache& thumbnails);

}  // namespace pel_app_lib
