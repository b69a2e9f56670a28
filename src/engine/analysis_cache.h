// The kept analyses of photos, so that a later scan decodes only the photos that are new or
// changed. One file in the application's cache folder holds, per path (its bytes), the file's
// size, modification time, inode and change time when it was analysed, and the analysis's
// values. An entry is used only while all four still match (the inode aside on FUSE and overlay
// volumes, which renumber it) and the photo's thumbnail is still in
// the scan's thumbnail folder; a failed analysis is never kept, so a later decoder gets another
// try. The change time is what tells a photo rewritten with its old time put back, or made anew
// under a reused inode, from the one analysed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"
#include "platform/files.h"
#include "src/engine/analysis.h"

namespace pel_app_lib {

// Changes whenever a decoder, a measure or the metadata reading would give other values than
// before, so that no analysis of an older program is taken for a current one; and whenever the
// entries' layout changes.
inline constexpr uint32_t kAnalysisCacheVersion = 2;

// The file's name in the application's cache folder.
inline constexpr std::string_view kAnalysisCacheName = "photo_analyses.bin";

// Entries kept at most; beyond it the ones used longest ago go first.
inline constexpr size_t kAnalysisCacheMaxEntries = 100'000;

// A larger file is not read (set aside as damaged).
inline constexpr uint64_t kAnalysisCacheMaxBytes = uint64_t{64} << 20;

struct CachedAnalysis {
    std::string path;  // the path's bytes
    uint64_t size = 0;
    int64_t filetime = 0;  // FileStat::filetime
    uint64_t inode = 0;
    int64_t ctime_ns = 0;  // FileStat::ctime_ns
    vh_photo_core::PhotoAnalysisValues values;
};

// The file's bytes: a tag, the version, the count, then the entries in order.
std::string encode_analysis_cache(const std::vector<CachedAnalysis>& entries);

// The entries of a file of the current version; nothing, without an error, for a file of
// another version; an error for anything else: another kind of file, a damaged or cut one,
// values no analysis gives (not finite, text that is not UTF-8). Never trusts a count.
pel_platform::Expected<std::optional<std::vector<CachedAnalysis>>> decode_analysis_cache(std::string_view bytes);

// Shared by the analyses of one scan, on many workers at once.
class AnalysisCache {
public:
    // Reads `file`, after removing the temporaries of saves killed on the way. A missing file is
    // an empty cache; one that cannot be read as ours is renamed to "<name>.damaged" with a
    // warning (the earlier damaged copies kept as ".damaged.2" and ".damaged.3") and the cache
    // starts empty. At most `max_entries` are saved.
    explicit AnalysisCache(std::filesystem::path file, size_t max_entries = kAnalysisCacheMaxEntries);
    AnalysisCache(const AnalysisCache&) = delete;
    AnalysisCache& operator=(const AnalysisCache&) = delete;

    // The kept analysis of the file as its stat (links followed) describes it, when it still
    // holds and its thumbnail is in `thumbnails`' folder.
    std::optional<QuietAnalysis> find(const std::filesystem::path& path, const pel_platform::files::FileStat& stat,
                                      const ThumbnailCache& thumbnails);
    // Keeps a finished analysis, when it decoded, has its thumbnail and was made of the file as
    // `stat` (taken before the analysis) describes it.
    void keep(const std::filesystem::path& path, const pel_platform::files::FileStat& stat,
              const AnalyzedPhoto& photo);

    // The analyser with the cache in front: kept analyses answered, new ones kept.
    QuietPhotoAnalyzer in_front_of(QuietPhotoAnalyzer analyser);
    PhotoAnalyzer in_front_of(PhotoAnalyzer analyser);
    // The same, or the analyser as it is when there is no cache.
    static PhotoAnalyzer in_front_of(AnalysisCache* cache, PhotoAnalyzer analyser);

    // Writes the file (temporary name, then rename) when an entry was added or dropped, without
    // the entries of files that are gone and within the bound. A failure is
    // logged as a warning and returned.
    pel_platform::Status save();

    size_t size() const;

private:
    struct Entry {
        CachedAnalysis kept;
        uint64_t used = 0;   // the later, the more recently used
        bool seen = false;   // its file was stat'ed by this scan
    };

    std::filesystem::path file_;
    size_t max_entries_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    uint64_t clock_ = 0;
    bool changed_ = false;
};

}  // namespace pel_app_lib
