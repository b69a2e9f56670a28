/*
 * Turns one photo file into an analyzed record: stat it, decode it through the photo library, make
 * its thumbnail, then settle the outcome. examine_photo gathers the raw facts. settle_photo turns
 * them into a record plus warning flags without logging, and finish_photo logs those flags.
 * analyze_photo_quietly leaves the logging to its caller, while analyze_photo logs at once.
 * share_analysis builds the record of another file from a lead's analysis, using that file's own
 * stat and a shared thumbnail, then settles it the same way.
 */
#include "src/engine/analysis.h"

#include <string>
#include <utility>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "pel_app_lib::engine";

// 1970-01-01 as a file time.
constexpr int64_t kUnixEpochFiletime = 116'444'736'000'000'000;

// What a failed analysis leaves: every measure 0, including the values that default to
// something else for a decoded photo.
vh_photo_core::PhotoCandidate zeroed_candidate() {
    vh_photo_core::PhotoCandidate c;
    c.orientation.clear();
    c.dpi = 0;
    return c;
}

}  // namespace

int64_t mtime_ms_from_filetime(int64_t filetime) {
    // File times count ticks of 100 ns, hence the division by 10,000 to get milliseconds; a time
    // before 1970 gives 0. Example: kUnixEpochFiletime + 25,000 gives 2 ms, with the remainder
    // truncated.
    if (filetime < kUnixEpochFiletime) return 0;
    return (filetime - kUnixEpochFiletime) / 10'000;
}

void take_file_facts(AnalyzedPhoto& photo, const pel_platform::files::FileStat& stat) {
    photo.stat = stat;
    photo.file_size = stat.size;
    photo.mtime_ms = mtime_ms_from_filetime(stat.filetime);
}

bool is_decode_failure_extension(const fs::path& path) {
    if (is_image_extension(path)) return true;
    // The one decode-failure extension that the file-scope rule does not list.
    const auto ext = path_extension(path);
    return ext && pel_platform::ascii_lower(*ext) == "jxl";
}

pel_platform::Expected<PhotoFacts> examine_photo(const fs::path& path, ThumbnailCache& thumbnails) {
    auto stat = pel_platform::files::stat_path(path, /*follow_links=*/true);
    // Only a failed stat is an error; a file that does not decode still yields facts, with
    // analysed left false.
    if (!stat) return pel_platform::unexpected(std::move(stat).error());

    PhotoFacts facts;
    AnalyzedPhoto& photo = facts.photo;
    photo.photo_path = path;
    take_file_facts(photo, *stat);

    auto analysis = vh_photo_core::analyze_file(path);
    if (!analysis) return facts;  // the library's reason is not shown
    facts.analysed = true;
    // The thumbnail answer has three outcomes: an error, kept as text; a path; or no path, which
    // is taken to mean the file changed while it was read.
    auto thumbnail = thumbnails.thumbnail_for(path, photo.mtime_ms, *stat, analysis->image);
    if (!thumbnail) facts.thumbnail_error = std::move(thumbnail).error();
    else if (*thumbnail) photo.thumbnail_path = std::move(**thumbnail);
    else facts.changed_while_read = true;
    // Assigns only the PhotoAnalysisValues part of the candidate and leaves its other fields, such
    // as size and mtime, for settle_photo to set.
    static_cast<vh_photo_core::PhotoAnalysisValues&>(photo.candidate) =
        std::move(static_cast<vh_photo_core::PhotoAnalysisValues&>(*analysis));
    analysis->image = {};  // only the small record travels on
    return facts;
}

QuietAnalysis settle_photo(PhotoFacts facts) {
    QuietAnalysis result;
    AnalyzedPhoto& photo = result.photo;
    photo = std::move(facts.photo);
    if (!facts.analysed) {
        // The flag and the warning are what the user sees of a photo that did not decode.
        photo.decode_failed = is_decode_failure_extension(photo.photo_path);
        photo.candidate = zeroed_candidate();
        photo.thumbnail_path.clear();
    } else if (!facts.thumbnail_error.empty()) {
        result.thumbnail_error = std::move(facts.thumbnail_error);
    } else {
        result.changed_while_read = facts.changed_while_read;
    }
    // These are set after the branches so that the size, the time and the failure flag survive the
    // zeroing above.
    photo.candidate.size = photo.file_size;
    photo.candidate.mtime_ms = photo.mtime_ms;
    photo.candidate.decode_failed = photo.decode_failed;
    return result;
}

void log_analysis_warnings(const QuietAnalysis& analysis, ThumbnailCache& thumbnails) {
    const AnalyzedPhoto& photo = analysis.photo;
    if (photo.decode_failed)
        PEL_LOG_WARN(kTarget, "decode failed for image {} — kept, never auto-marked",
                     pel_platform::path_text(photo.photo_path));
    if (analysis.changed_while_read)
        PEL_LOG_WARN(kTarget, "photo changed while it was read: {} — kept without a thumbnail",
                     pel_platform::path_text(photo.photo_path));
    // The storage warning is logged only when the cache's first_store_failure() answers true, not
    // for every photo whose thumbnail failed.
    if (analysis.thumbnail_error && thumbnails.first_store_failure())
        PEL_LOG_WARN(kTarget, "cannot store thumbnails in {}: {} — photos kept without a thumbnail",
                     pel_platform::path_text(thumbnails.folder()), *analysis.thumbnail_error);
}

AnalyzedPhoto finish_photo(PhotoFacts facts, ThumbnailCache& thumbnails) {
    QuietAnalysis settled = settle_photo(std::move(facts));
    log_analysis_warnings(settled, thumbnails);
    return std::move(settled.photo);
}

QuietAnalysis share_analysis(const QuietAnalysis& lead, const fs::path& path, const pel_platform::files::FileStat& stat,
                             const ThumbnailCache& thumbnails) {
    PhotoFacts facts;
    facts.photo.photo_path = path;
    take_file_facts(facts.photo, stat);
    facts.analysed = true;
    // Copies the lead's measures; size and time come from this file's own stat.
    static_cast<vh_photo_core::PhotoAnalysisValues&>(facts.photo.candidate) = lead.photo.candidate;
    // A lead whose thumbnail failed passes its error on without a new attempt. Otherwise the
    // lead's thumbnail is shared to this path, with the same three outcomes as in examine_photo.
    if (lead.thumbnail_error) {
        facts.thumbnail_error = *lead.thumbnail_error;
    } else if (auto thumbnail =
                   thumbnails.share_thumbnail(lead.photo.thumbnail_path, path, facts.photo.mtime_ms, stat);
               !thumbnail) {
        facts.thumbnail_error = std::move(thumbnail).error();
    } else if (*thumbnail) {
        facts.photo.thumbnail_path = std::move(**thumbnail);
    } else {
        facts.changed_while_read = true;
    }
    return settle_photo(std::move(facts));
}

// Returns the warnings unlogged, for a caller that logs them itself, for instance through
// log_analysis_warnings.
pel_platform::Expected<QuietAnalysis> analyze_photo_quietly(const fs::path& path, ThumbnailCache& thumbnails) {
    auto facts = examine_photo(path, thumbnails);
    if (!facts) return pel_platform::unexpected(std::move(facts).error());
    return settle_photo(std::move(*facts));
}

pel_platform::Expected<AnalyzedPhoto> analyze_photo(const fs::path& path, ThumbnailCache& thumbnails) {
    auto facts = examine_photo(path, thumbnails);
    if (!facts) return pel_platform::unexpected(std::move(facts).error());
    return finish_photo(std::move(*facts), thumbnails);
}

}  // namespace pel_app_lib
