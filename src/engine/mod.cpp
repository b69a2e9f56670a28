#include "src/engine/mod.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/log.h"
#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

constexpr const char* kTarget = "pel_app_lib::engine";

}  // namespace

PhotoRecord analysed_file_record(const AnalyzedPhoto& photo) {
    const vh_photo_core::PhotoCandidate& c = photo.candidate;
    PhotoRecord r;
    r.path = pel_platform::path_text(photo.photo_path);
    r.name = pel_platform::path_text(photo.photo_path.filename());
    r.folder = pel_platform::path_text(photo.photo_path.parent_path());
    r.size = photo.file_size;
    r.mtime = photo.mtime_ms;
    r.width = c.width;
    r.height = c.height;
    r.dpi = c.dpi;
    r.bit_depth = c.bits_per_pixel;
    r.orientation = c.orientation;
    r.blur_score = c.blur_score;
    r.is_best = false;
    r.marked = false;
    r.thumb_url = photo.thumbnail_path.empty() ? std::string() : pel_platform::path_text(photo.thumbnail_path);
    r.exif = c.exif;
    return r;
}

PhotoRecord photo_record(const AnalyzedPhoto& photo, uint64_t group_number, size_t position, bool is_best) {
    PhotoRecord r = analysed_file_record(photo);
    r.id = fmt::format("g{}-f{}", group_number, position);
    r.is_best = is_best;
    r.marked = !is_best && !photo.decode_failed;
    return r;
}

void emit_group(GroupSink& sink, std::vector<std::filesystem::path> paths) {
    if (sink.cancel_flag.load()) return;
    // The number is used up from here on, whether or not the group is shown.
    const uint64_t n = sink.group_counter.fetch_add(1);

    std::unordered_set<std::string> keys;
    std::vector<std::filesystem::path> unique;
    unique.reserve(paths.size());
    for (std::filesystem::path& path : paths) {
        if (!keys.insert(path_key(path)).second) {
            PEL_LOG_WARN(kTarget, "dropped duplicate path from group {}: {} (same file reached twice)", n,
                         pel_platform::path_text(path));
            continue;
        }
        unique.push_back(std::move(path));
    }
    if (unique.size() < 2) return;

    // Each worker fills its own slot, so the results stay in the order of the paths.
    std::vector<std::optional<AnalyzedPhoto>> slots(unique.size());
    tbb::parallel_for(size_t{0}, unique.size(), [&](size_t i) {
        auto analysed = sink.analyze ? sink.analyze(unique[i], sink.thumbnails) : analyze_photo(unique[i], sink.thumbnails);
        if (analysed) slots[i] = std::move(*analysed);
    });
    std::vector<AnalyzedPhoto> analysed;
    analysed.reserve(slots.size());
    for (auto& slot : slots)
        if (slot) analysed.push_back(std::move(*slot));
    if (analysed.size() < 2) return;

    std::vector<vh_photo_core::PhotoCandidate> candidates;
    candidates.reserve(analysed.size());
    for (const AnalyzedPhoto& photo : analysed) candidates.push_back(photo.candidate);
    const size_t best = vh_photo_core::pick_best_photo(candidates);

    PhotoGroup group;
    group.id = fmt::format("g{}", n);
    group.files.reserve(analysed.size());
    for (size_t j = 0; j < analysed.size(); ++j) group.files.push_back(photo_record(analysed[j], n, j, j == best));
    // Best first; the others keep their analysis order, and every id keeps its position.
    std::stable_partition(group.files.begin(), group.files.end(), [](const PhotoRecord& r) { return r.is_best; });

    emit_scan_group(sink.events, group);
    std::lock_guard lock(sink.groups.mutex);
    sink.groups.groups.push_back(std::move(group));
}

ScanResult scan_result_of(std::vector<PhotoGroup> groups) {
    ScanResult result;
    for (const PhotoGroup& group : groups) {
        if (!group.files.empty()) result.total_duplicates += group.files.size() - 1;
        for (const PhotoRecord& file : group.files)
            if (file.marked) result.space_to_save_bytes += file.size;
    }
    result.groups = std::move(groups);
    return result;
}

}  // namespace pel_app_lib
