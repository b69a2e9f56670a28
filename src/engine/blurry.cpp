#include "src/engine/blurry.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "src/commands/wire_format.h"
#include "src/engine/analysis.h"
#include "src/engine/collect.h"
#include "src/engine/mod.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCancelled = "cancelled";

// The photos the scan looks at: whatever the file scope, only files with a photo extension.
std::vector<fs::path> photos_of(const PathTexts& collected) {
    std::vector<fs::path> photos;
    photos.reserve(collected.size());
    for (size_t k = 0; k < collected.size(); ++k) {
        fs::path path = collected.path(k);
        if (!is_excluded_path(path) && is_image_extension(path)) photos.push_back(std::move(path));
    }
    return photos;
}

}  // namespace

pel_platform::Expected<std::vector<PhotoRecord>> blurry_job(const ScanParams& params,
                                                            const fs::path& thumbnail_folder, EventSink& events,
                                                            const std::atomic<bool>& cancel) {
    return blurry_job(params, thumbnail_folder, events, cancel, analyze_photo);
}

pel_platform::Expected<std::vector<PhotoRecord>> blurry_job(const ScanParams& params,
                                                            const fs::path& thumbnail_folder, EventSink& events,
                                                            const std::atomic<bool>& cancel,
                                                            const PhotoAnalyzer& analyze) {
    if (cancel.load()) return pel_platform::unexpected(std::string(kCancelled));
    emit_scan_progress(events, scan_phase::analyzing, 0, 0);

    const std::vector<fs::path> photos = photos_of(collect_scan_files(params, cancel));
    ThumbnailCache thumbnails(thumbnail_folder);
    thumbnails.remove_stale_temporaries();

    // Each photo fills the slot of its place in the list, so ids and the order of equal scores
    // never depend on which worker finishes first. A raised flag skips the photos not begun.
    std::vector<std::optional<PhotoRecord>> slots(photos.size());
    tbb::parallel_for(size_t{0}, photos.size(), [&](size_t i) {
        if (cancel.load()) return;
        auto analysed = analyze(photos[i], thumbnails);
        if (!analysed) return;  // unreadable: left out, its position not reused
        PhotoRecord record = analysed_file_record(*analysed);
        record.id = fmt::format("b-f{}", i);
        slots[i] = std::move(record);
    });
    std::vector<PhotoRecord> records;
    records.reserve(slots.size());
    for (auto& slot : slots)
        if (slot) records.push_back(std::move(*slot));

    // Least sharp first; equal scores keep their list order.
    std::stable_sort(records.begin(), records.end(),
                     [](const PhotoRecord& a, const PhotoRecord& b) { return a.blur_score < b.blur_score; });

    if (cancel.load()) return pel_platform::unexpected(std::string(kCancelled));
    emit_scan_progress(events, scan_phase::done, records.size(), records.size());
    return records;
}

}  // namespace pel_app_lib
