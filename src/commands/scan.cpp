#include "src/commands/scan.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/commands/blocking_job.h"
#include "src/commands/wire_format.h"
#include "src/engine/analysis_cache.h"
#include "src/engine/thumbnail.h"

namespace pel_app_lib {

namespace fs = std::filesystem;
using pel_platform::Expected;
using pel_platform::unexpected;

namespace {

constexpr std::string_view kCancelledText = "cancelled";

// What a scan command hands its job once its arguments are read and its folder is known.
struct PreparedScan {
    ScanParams options;
    fs::path thumbnail_folder;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
};

// The steps both commands take before their job starts. An argument error comes before
// anything else: the flag keeps its value and no event goes out.
Expected<PreparedScan> prepare_scan(AppHandle& app, ScanState& state, const nlohmann::json& args,
                                    std::string_view command) {
    auto options = deserialize_scan_params(args, command);
    if (!options) return unexpected(std::move(options).error());

    std::shared_ptr<std::atomic<bool>> flag = state.cancel_flag;
    flag->store(false);

    auto cache = app.app_cache_dir();
    if (!cache) return unexpected("cache dir: " + cache.error());
    // Only the path is formed here; the folder is made when the first thumbnail is written.
    fs::path thumbnails = *cache / "thumbnails";

    emit_scan_progress(app.events(), scan_phase::collecting, 0, 0);
    return PreparedScan{std::move(*options), std::move(thumbnails), std::move(flag)};
}

// Registers what the scan sent when the engine leaves, also by an exception, before the list
// is read or dropped.
class RegisterFinishedGroups {
public:
    RegisterFinishedGroups(SentPaths& sent, FinishedGroups& groups) : sent_(sent), groups_(groups) {}
    RegisterFinishedGroups(const RegisterFinishedGroups&) = delete;
    RegisterFinishedGroups& operator=(const RegisterFinishedGroups&) = delete;
    ~RegisterFinishedGroups() {
        if (!done_) {
            try {
                now();
            } catch (...) {  // the job is already ending abnormally
            }
        }
    }
    void now() {
        done_ = true;
        std::lock_guard lock(groups_.mutex);
        sent_.add(groups_.groups);
    }

private:
    SentPaths& sent_;
    FinishedGroups& groups_;
    bool done_ = false;
};

}  // namespace

void cancel_scan(ScanState& state) { state.cancel_flag->store(true); }

Expected<ScanResult> scan_job(ScanParams options, fs::path thumbnail_folder, AppHandle& app,
                              std::shared_ptr<const std::atomic<bool>> cancel_flag, SentPaths& sent,
                              const ScanEngine& engine) {
    const std::atomic<bool>& cancel = *cancel_flag;
    std::atomic<uint64_t> group_counter{0};
    ThumbnailCache thumbnails(std::move(thumbnail_folder));
    EventSink& events = app.events();
    FinishedGroups finished;
    GroupSink sink{cancel, group_counter, thumbnails, events, finished};
    // The analyses kept by earlier scans, beside the thumbnails they name.
    std::optional<AnalysisCache> analyses;
    if (auto cache = app.app_cache_dir()) {
        analyses.emplace(*cache / kAnalysisCacheName);
        sink.analyses = &*analyses;
    }
    const ProgressCallback progress = [&events](std::string_view phase, uint64_t current, uint64_t total) {
        emit_scan_progress(events, phase, current, total);
    };

    pel_platform::Status status;
    {
        RegisterFinishedGroups register_groups(sent, finished);
        status = engine.find_groups(options, cancel, progress, sink);
        register_groups.now();
    }
    // Also after a cancel or a failure: what was analysed holds.
    if (analyses) (void)analyses->save();
    if (engine.after_find_groups) engine.after_find_groups();

    // A failed engine answers its own text, even when the scan was also cancelled.
    if (!status) return unexpected(std::move(status).error());
    if (cancel.load()) return unexpected(std::string(kCancelledText));

    std::vector<PhotoGroup> groups;
    {
        std::lock_guard lock(finished.mutex);
        groups = std::move(finished.groups);
    }
    ScanResult result = scan_result_of(std::move(groups));
    emit_scan_progress(events, scan_phase::done, result.total_duplicates, result.total_duplicates);
    return result;
}

Expected<ScanResult> scan(AppHandle& app, ScanState& state, SentPaths& sent, const nlohmann::json& args,
                          const ScanEngine& engine) {
    auto prepared = prepare_scan(app, state, args, "scan");
    if (!prepared) return unexpected(std::move(prepared).error());

    auto outcome = run_blocking_job([&app, &sent, &engine, scan = std::move(*prepared)]() mutable {
        return scan_job(std::move(scan.options), std::move(scan.thumbnail_folder), app, std::move(scan.cancel_flag),
                        sent, engine);
    });
    if (!outcome) return unexpected("scan task: " + outcome.error());
    return std::move(*outcome);
}

Expected<std::vector<PhotoRecord>> scan_blurry(AppHandle& app, ScanState& state, SentPaths& sent,
                                               const nlohmann::json& args, const ScanEngine& engine) {
    auto prepared = prepare_scan(app, state, args, "scan_blurry");
    if (!prepared) return unexpected(std::move(prepared).error());

    auto outcome = run_blocking_job([&app, &sent, &engine, scan = std::move(*prepared)]() mutable {
        auto records = engine.blurry_job(scan.options, scan.thumbnail_folder, app.events(), *scan.cancel_flag);
        // The page may delete what it is sent, so the records are known before they go.
        if (records) sent.add(*records);
        return records;
    });
    if (!outcome) return unexpected("scan task: " + outcome.error());
    return std::move(*outcome);
}

}  // namespace pel_app_lib
