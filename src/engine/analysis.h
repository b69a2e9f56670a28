// One file's analysis for the scans: its size and time, the photo library's measures, whether it
// is a photo that failed to decode, and its cached thumbnail. The only place where the scan
// engine itself looks at pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/expected.h"
#include "platform/files.h"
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
    // The file's stat (links followed) taken before its bytes were read for what this record
    // says of them: the size and time above come from it, and a deletion compares the file with it.
    pel_platform::files::FileStat stat;
};

// The record's size, time and stat, from the stat taken before the file was read.
void take_file_facts(AnalyzedPhoto& photo, const pel_platform::files::FileStat& stat);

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
// stored is kept too, without a thumbnail; the scan's first such photo logs one warning. So is a
// photo that changed between its stat and its thumbnail's write, with a warning of its own: a
// thumbnail of the bytes read would pass for one of the bytes it holds now.
pel_platform::Expected<AnalyzedPhoto> analyze_photo(const std::filesystem::path& path, ThumbnailCache& thumbnails);

// The analysis of one photo as the scans reach it: analyze_photo, a decode worker, or in tests a
// stand-in that makes a file vanish or raises the flag part-way. Called on many workers at once.
using PhotoAnalyzer =
    std::function<pel_platform::Expected<AnalyzedPhoto>(const std::filesystem::path&, ThumbnailCache&)>;

// analyze_photo in two steps, so that the part that reads the file can run in another process.
// `photo` holds the file's facts and, when `analysed`, the library's values and the thumbnail.
struct PhotoFacts {
    AnalyzedPhoto photo;
    bool analysed = false;
    std::string thumbnail_error;  // analysed, but the thumbnail could not be stored
    bool changed_while_read = false;  // analysed, and no thumbnail kept: the photo changed meanwhile
};

// Reads the file: its metadata (the only error), the analysis and the thumbnail. Logs nothing.
pel_platform::Expected<PhotoFacts> examine_photo(const std::filesystem::path& path, ThumbnailCache& thumbnails);

// The rest: the decode-failure flag with its warning, or the warning of a thumbnail that could
// not be stored, and the candidate's copy of the file's facts.
AnalyzedPhoto finish_photo(PhotoFacts facts, ThumbnailCache& thumbnails);

// The facts settled without a word: the decode-failure flag, a failed analysis's zeroed values,
// the candidate's copy of the file's facts. finish_photo is this and log_analysis_warnings.
struct QuietAnalysis {
    AnalyzedPhoto photo;
    std::optional<std::string> thumbnail_error;  // why the thumbnail could not be stored
    bool changed_while_read = false;             // as in PhotoFacts
};
QuietAnalysis settle_photo(PhotoFacts facts);

// The same analysis with its warnings held back, for a caller that analyses files ahead of the
// order in which they are reported: log_analysis_warnings writes them later, as analyze_photo
// would have.
pel_platform::Expected<QuietAnalysis> analyze_photo_quietly(const std::filesystem::path& path,
                                                            ThumbnailCache& thumbnails);
void log_analysis_warnings(const QuietAnalysis& analysis, ThumbnailCache& thumbnails);

// The analysis of a file with the same bytes and extension as the one `lead` decoded, as `stat`
// (links followed) describes it: the lead's values and a thumbnail of the same content under
// the file's own name, with the file's own path, size and time. Reads no pixels. A file that
// changed since `stat` gets no thumbnail and `changed_while_read`.
QuietAnalysis share_analysis(const QuietAnalysis& lead, const std::filesystem::path& path,
                             const pel_platform::files::FileStat& stat, const ThumbnailCache& thumbnails);

// The quiet analysis as a scan's emission reaches it: analyze_photo_quietly, a decode worker, or
// in tests a stand-in that is slow or fails. Called on many workers at once.
using QuietPhotoAnalyzer =
    std::function<pel_platform::Expected<QuietAnalysis>(const std::filesystem::path&, ThumbnailCache&)>;

}  // namespace pel_app_lib
