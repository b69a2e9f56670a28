#include "src/commands/scan.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "src/commands/blocking_job.h"
#include "src/commands/wire_format.h"
#include "src/engine/analysis_cache.h"
#include "src/engine/thumbnail.h"

namespace pel_app_lib {

namespace fs = std::filesystem;
using pel_platform::Expected;
using pel_platform::unexpected;

namespace {

// The analyses kept by earlier scans, beside the thumbnails they name; none without a cache folder.
void open_kept_analyses(AppHandle& app, std::optional<AnalysisCache>& analyses) {
    if (auto cache = app.app_cache_dir()) analyses.emplace(*cache / kAnalysisCacheName);
}

constexpr std::string_view kTarget = "pel_app_lib::commands";
constexpr std::string_view kCancelledText = "cancelled";

// What a scan command hands its job once its arguments are read and its folder is known.
struct PreparedScan {
    ScanParams options;
    fs::path thumbnail_folder;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    ScanJobs::Turn turn;
};

// The steps both commands take before their job starts. An argument error comes before
// anything else: the flag keeps its value and no event goes out.
Expected<PreparedScan> prepare_scan(AppHandle& app, ScanState& state, const nlohmann::json& args,
                                    std::string_view command) {
    auto options = deserialize_scan_params(args, command);
    if (!options) return unexpected(std::move(options).error());

    ScanJobs::Turn turn = state.jobs->wait_for_turn();
    std::shared_ptr<std::atomic<bool>> flag = state.cancel_flag;
    flag->store(false);

    auto cache = app.app_cache_dir();
    if (!cache) return unexpected("cache dir: " + cache.error());
    // Only the path is formed here; the folder is made when the first thumbnail is written.
    fs::path thumbnails = *cache / "thumbnails";

    emit_scan_progress(app.events(), scan_phase::collecting, 0, 0);
    return PreparedScan{std::move(*options), std::move(thumbnails), std::move(flag), std::move(turn)};
}

// This scan's records, kept under the id the page gave it. A scan whose id names nothing still
// runs (it only reads), but nothing can be deleted from its results.
std::shared_ptr<SentPaths> open_sent_records(SentScans& scans, const nlohmann::json& args, ScanKind kind) {
    return scans.open(scan_id_argument(args), kind);
}

// Runs the job on a thread of its own and logs how the scan ended. The scan's turn is held until
// the job has ended, however it ends.
template <class Job>
auto run_scan(PreparedScan scan, Job job) -> std::invoke_result_t<Job, PreparedScan&> {
    const ScanJobs::Turn turn = std::move(scan.turn);
    auto outcome = run_blocking_job([&scan, &job] { return job(scan); });
    if (!outcome) {
        PEL_LOG_ERROR(kTarget, "scan ended abnormally: {}", outcome.error());
        return unexpected("scan task: " + outcome.error());
    }
    if (*outcome)
        PEL_LOG_INFO(kTarget, "scan done");
    else if (outcome->error() == kCancelledText)
        PEL_LOG_INFO(kTarget, "scan stopped by the user: its results are incomplete");
    else
        PEL_LOG_WARN(kTarget, "scan failed: {}", outcome->error());
    return std::move(*outcome);
}

}  // namespace

ScanJobs::Turn::~Turn() {
    if (jobs_ == nullptr) return;
    {
        std::lock_guard lock(jobs_->mutex_);
        jobs_->running_ = false;
    }
    jobs_->ended_.notify_all();
}

ScanJobs::Turn ScanJobs::wait_for_turn() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return !running_; });
    running_ = true;
    return Turn(*this);
}

void cancel_scan(ScanState& state) { state.cancel_flag->store(true); }

Expected<ScanResult> scan_job(ScanParams options, fs::path thumbnail_folder, AppHandle& app,
                              std::shared_ptr<const std::atomic<bool>> cancel_flag, SentPaths& sent,
                              const ScanEngine& engine) {
    const std::atomic<bool>& cancel = *cancel_flag;
    std::atomic<uint64_t> group_counter{0};
    ThumbnailCache thumbnails(std::move(thumbnail_folder));
    thumbnails.remove_stale_temporaries();
    EventSink& events = app.events();
    FinishedGroups finished;
    GroupSink sink{cancel, group_counter, thumbnails, events, finished};
    sink.before_send = [&sent](const PhotoGroup& group) { sent.add(std::span(&group, 1)); };
    std::optional<AnalysisCache> analyses;
    open_kept_analyses(app, analyses);
    if (analyses) sink.analyses = &*analyses;
    const ProgressCallback progress = [&events](std::string_view phase, uint64_t current, uint64_t total) {
        emit_scan_progress(events, phase, current, total);
    };

    pel_platform::Status status = engine.find_groups(options, cancel, progress, sink);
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

Expected<ScanResult> scan(AppHandle& app, ScanState& state, SentScans& scans, const nlohmann::json& args,
                          const ScanEngine& engine) {
    auto prepared = prepare_scan(app, state, args, "scan");
    if (!prepared) return unexpected(std::move(prepared).error());
    const std::shared_ptr<SentPaths> sent = open_sent_records(scans, args, ScanKind::Groups);
    return run_scan(std::move(*prepared), [&app, &sent, &engine](PreparedScan& scan) {
        return scan_job(std::move(scan.options), std::move(scan.thumbnail_folder), app, std::move(scan.cancel_flag),
                        *sent, engine);
    });
}

Expected<std::vector<PhotoRecord>> scan_blurry(AppHandle& app, ScanState& state, SentScans& scans,
                                               const nlohmann::json& args, const ScanEngine& engine) {
    auto prepared = prepare_scan(app, state, args, "scan_blurry");
    if (!prepared) return unexpected(std::move(prepared).error());
    const std::shared_ptr<SentPaths> sent = open_sent_records(scans, args, ScanKind::Blurry);
    return run_scan(std::move(*prepared), [&app, &sent, &engine](PreparedScan& scan) {
        std::optional<AnalysisCache> analyses;
        open_kept_analyses(app, analyses);
        auto records = engine.blurry_job(scan.options, scan.thumbnail_folder, app.events(), *scan.cancel_flag,
                                         analyses ? &*analyses : nullptr);
        // Also after a cancel or a failure: what was analysed holds.
        if (analyses) (void)analyses->save();
        // The page may delete what it is sent, so the records are known before they go.
        if (records) sent->add(*records);
        return records;
    });
}

}  // namespace pel_app_lib
