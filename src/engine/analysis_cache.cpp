#include "src/engine/analysis_cache.h"

#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include "decode_workers/protocol.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "platform/utf8.h"
#include "src/engine/analysis_values.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;
using pel_decode_workers::Reader;
using pel_decode_workers::Writer;
using pel_platform::unexpected;

constexpr const char* kTarget = "pel_app_lib::engine";

constexpr std::string_view kTag = "pelisto photo analyses\n";

bool finite(double v) { return std::isfinite(v); }
bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }
bool utf8(const std::string& v) { return pel_platform::is_valid_utf8(v); }
bool utf8(const std::optional<std::string>& v) { return !v || pel_platform::is_valid_utf8(*v); }

// What an analysis can give: every number finite, every text UTF-8. A file that holds anything
// else was not written by us.
bool sound(const vh_photo_core::PhotoAnalysisValues& v) {
    const bool numbers = finite(v.edge_width_median) && finite(v.sharpness_energy) && finite(v.top_cell_energy) &&
                         finite(v.noise_sigma) && finite(v.active_cell_share) && finite(v.motion_direction) &&
                         finite(v.motion_anisotropy) && finite(v.exposure_bias) && finite(v.blur_score) &&
                         finite(v.clip_high_share) && finite(v.clip_low_share) && finite(v.mean_luma) &&
                         finite(v.luma_entropy) && finite(v.median_luma) && finite(v.p99_luma) &&
                         finite(v.bright_share) && finite(v.clipped_share) && finite(v.partly_clipped_share) &&
                         finite(v.near_white_share) && finite(v.blown_share) && finite(v.largest_blown_share);
    if (!numbers || !utf8(v.orientation)) return false;
    if (!v.exif) return true;
    const vh_photo_core::ExifSummary& e = *v.exif;
    return utf8(e.camera_make) && utf8(e.camera_model) && utf8(e.date_taken) && utf8(e.exposure_time) &&
           utf8(e.focal_length) && finite(e.f_number) && finite(e.gps_lat) && finite(e.gps_lon);
}

// On a volume that renumbers inodes (FUSE, overlay) the kept inode is not the file's own: the
// size and times alone tell its version there.
bool same_file(const CachedAnalysis& kept, const files::FileStat& stat) {
    return kept.size == stat.size && kept.filetime == stat.filetime &&
           (kept.inode == stat.inode || !stat.stable_inode) && kept.ctime_ns == stat.ctime_ns;
}

// True when the path names nothing any more (as opposed to a file that cannot be reached now).
bool gone(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

// The damaged files kept beside the cache, newest first: "<name>.damaged", then ".damaged.2"...
constexpr int kDamagedCopies = 3;

fs::path damaged_copy(const fs::path& file, int age) {
    fs::path copy = file;
    copy += age == 1 ? std::string(".damaged") : ".damaged." + std::to_string(age);
    return copy;
}

// Moves the file to the newest damaged copy, the older copies one place down and the oldest
// out, so that a second damage does not cost the first one's evidence and the copies stay few.
std::error_code set_aside(const fs::path& file) {
    std::error_code ec;
    fs::remove(damaged_copy(file, kDamagedCopies), ec);
    for (int age = kDamagedCopies - 1; age >= 1; --age) fs::rename(damaged_copy(file, age), damaged_copy(file, age + 1), ec);
    ec.clear();
    fs::rename(file, damaged_copy(file, 1), ec);
    return ec;
}

}  // namespace

namespace {

// The analyser behind a cache: a kept analysis answered as `from_hit` makes it, a new one kept
// when `keepable` gives its photo.
template <class Analyser, class FromHit, class Keepable>
Analyser put_in_front(AnalysisCache& cache, Analyser analyser, FromHit from_hit, Keepable keepable) {
    return [&cache, analyser = std::move(analyser), from_hit, keepable](const fs::path& path,
                                                                        ThumbnailCache& thumbnails) {
        auto stat = files::stat_path(path, /*follow_links=*/true);
        const bool regular = stat && stat->kind == files::EntryKind::Regular;
        if (regular)
            if (auto hit = cache.find(path, *stat, thumbnails)) return decltype(analyser(path, thumbnails))(from_hit(std::move(*hit)));
        auto analysed = analyser(path, thumbnails);
        if (analysed && regular)
            if (const AnalyzedPhoto* photo = keepable(*analysed)) {
                // Kept only when the file stayed the same while it was read.
                const auto after = files::stat_path(path, /*follow_links=*/true);
                if (after && files::same_file_version(*stat, *after)) cache.keep(path, *stat, *photo);
            }
        return analysed;
    };
}

}  // namespace

std::string encode_analysis_cache(const std::vector<CachedAnalysis>& entries) {
    Writer w;
    for (char c : kTag) w.u8(uint8_t(c));
    w.u32(kAnalysisCacheVersion).u64(entries.size());
    for (const CachedAnalysis& e : entries) {
        w.text(e.path).u64(e.size).i64(e.filetime).u64(e.inode).i64(e.ctime_ns);
        put_analysis_values(w, e.values);
    }
    return w.take();
}

pel_platform::Expected<std::optional<std::vector<CachedAnalysis>>> decode_analysis_cache(std::string_view bytes) {
    if (!bytes.starts_with(kTag)) return unexpected(std::string("not an analysis cache"));
    Reader r(bytes.substr(kTag.size()));
    const uint32_t version = r.u32();
    if (r.failed()) return unexpected(std::string("cut short"));
    if (version != kAnalysisCacheVersion) return std::optional<std::vector<CachedAnalysis>>();
    const uint64_t count = r.u64();
    std::vector<CachedAnalysis> entries;
    // An entry takes well over 64 bytes, so a count beyond that share of the file is a lie.
    if (r.failed() || count > bytes.size() / 64) return unexpected(std::string("damaged count"));
    entries.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        CachedAnalysis e;
        e.path = r.text();
        e.size = r.u64();
        e.filetime = r.i64();
        e.inode = r.u64();
        e.ctime_ns = r.i64();
        get_analysis_values(r, e.values);
        if (r.failed()) return unexpected(std::string("cut short"));
        if (e.path.empty() || e.path.find('\0') != std::string::npos || !sound(e.values))
            return unexpected(std::string("damaged entry"));
        entries.push_back(std::move(e));
    }
    if (!r.ok()) return unexpected(std::string("bytes after the last entry"));
    return std::optional(std::move(entries));
}

AnalysisCache::AnalysisCache(fs::path file, size_t max_entries) : file_(std::move(file)), max_entries_(max_entries) {
    // A save killed on the way leaves its temporary file, as large as the cache.
    files::remove_stale_replacements(file_);
    auto kind = files::stat_path(file_, /*follow_links=*/false);
    if (!kind) return;  // none yet
    std::string reason;
    if (kind->kind != files::EntryKind::Regular) {
        reason = "not a regular file";
    } else if (kind->size > kAnalysisCacheMaxBytes) {
        reason = "too large";
    } else if (auto bytes = files::read_file_bounded(file_, kAnalysisCacheMaxBytes); !bytes) {
        reason = bytes.error();
    } else if (auto decoded = decode_analysis_cache(
                   std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
               !decoded) {
        reason = decoded.error();
    } else {
        if (!*decoded) {
            PEL_LOG_WARN(kTarget, "analysis cache {} is of another version — photos analysed again",
                         pel_platform::path_text(file_));
            changed_ = true;  // replaced at the next save
            return;
        }
        for (CachedAnalysis& e : **decoded) {
            std::string key = e.path;
            entries_[std::move(key)] = Entry{std::move(e), clock_++, false};
        }
        return;
    }
    const fs::path aside = damaged_copy(file_, 1);
    if (const std::error_code ec = set_aside(file_))
        PEL_LOG_WARN(kTarget, "analysis cache {} unreadable ({}) and cannot be set aside: {} — photos analysed again",
                     pel_platform::path_text(file_), reason, ec.message());
    else
        PEL_LOG_WARN(kTarget, "analysis cache {} unreadable ({}) — set aside as {}, photos analysed again",
                     pel_platform::path_text(file_), reason, pel_platform::path_text(aside));
}

size_t AnalysisCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<QuietAnalysis> AnalysisCache::find(const fs::path& path, const files::FileStat& stat,
                                                 const ThumbnailCache& thumbnails) {
    PhotoFacts facts;
    {
        std::lock_guard lock(mutex_);
        const auto at = entries_.find(path.native());
        if (at == entries_.end()) return std::nullopt;
        at->second.seen = true;
        if (!same_file(at->second.kept, stat)) {
            entries_.erase(at);
            changed_ = true;
            return std::nullopt;
        }
        at->second.used = ++clock_;
        static_cast<vh_photo_core::PhotoAnalysisValues&>(facts.photo.candidate) = at->second.kept.values;
    }
    facts.photo.photo_path = path;
    take_file_facts(facts.photo, stat);
    // The name the analysis would have given it; a thumbnail removed or outdated since is made again.
    auto thumbnail = thumbnails.current_thumbnail(path, facts.photo.mtime_ms, stat.ctime_ns);
    if (!thumbnail) return std::nullopt;
    facts.photo.thumbnail_path = std::move(*thumbnail);
    facts.analysed = true;
    return settle_photo(std::move(facts));
}

void AnalysisCache::keep(const fs::path& path, const files::FileStat& stat, const AnalyzedPhoto& photo) {
    if (photo.decode_failed || photo.thumbnail_path.empty()) return;
    if (!files::same_file_version(stat, photo.stat)) return;
    CachedAnalysis kept{path.native(), stat.size, stat.filetime, stat.inode, stat.ctime_ns, photo.candidate};
    std::lock_guard lock(mutex_);
    entries_[path.native()] = Entry{std::move(kept), ++clock_, true};
    changed_ = true;
}

QuietPhotoAnalyzer AnalysisCache::in_front_of(QuietPhotoAnalyzer analyser) {
    return put_in_front(
        *this, std::move(analyser), [](QuietAnalysis hit) { return hit; },
        [](const QuietAnalysis& done) { return done.thumbnail_error ? nullptr : &done.photo; });
}

PhotoAnalyzer AnalysisCache::in_front_of(AnalysisCache* cache, PhotoAnalyzer analyser) {
    return cache ? cache->in_front_of(std::move(analyser)) : analyser;
}

PhotoAnalyzer AnalysisCache::in_front_of(PhotoAnalyzer analyser) {
    // A kept analysis decoded and has its thumbnail, so it has no warning to give.
    return put_in_front(
        *this, std::move(analyser), [](QuietAnalysis hit) { return std::move(hit.photo); },
        [](const AnalyzedPhoto& done) { return &done; });
}

pel_platform::Status AnalysisCache::save() {
    std::vector<std::pair<uint64_t, CachedAnalysis*>> order;
    std::lock_guard lock(mutex_);
    // The files this scan did not look at are asked whether they are still there.
    std::vector<std::pair<const std::string*, bool>> unseen;
    for (auto& [key, entry] : entries_)
        if (!entry.seen) unseen.emplace_back(&key, false);
    tbb::parallel_for(size_t{0}, unseen.size(), [&](size_t i) { unseen[i].second = gone(*unseen[i].first); });
    for (const auto& [key, is_gone] : unseen)
        if (is_gone) {
            const std::string copy = *key;
            entries_.erase(copy);
            changed_ = true;
        }
    if (!changed_ && entries_.size() <= max_entries_) return {};

    order.reserve(entries_.size());
    for (auto& [key, entry] : entries_) order.emplace_back(entry.used, &entry.kept);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Least recently used first, so a bound drops from the front.
    const size_t skip = order.size() > max_entries_ ? order.size() - max_entries_ : 0;
    std::vector<CachedAnalysis> kept;
    kept.reserve(order.size() - skip);
    for (size_t i = skip; i < order.size(); ++i) kept.push_back(*order[i].second);
    const std::string bytes = encode_analysis_cache(kept);

    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    auto written = files::replace_file(
        file_, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!written) {
        PEL_LOG_WARN(kTarget, "cannot save the analysis cache {}: {}", pel_platform::path_text(file_), written.error());
        return written;
    }
    for (size_t i = 0; i < skip; ++i) {
        const std::string key = order[i].second->path;
        entries_.erase(key);
    }
    changed_ = false;
    return {};
}

}  // namespace pel_app_lib
