// The two scan commands, `scan` and `scan_blurry`, and the one cancel flag they share with
// `cancel_scan`. A command body reads its arguments, clears the flag, forms the thumbnail folder,
// announces the scan and waits for the scan's job on a thread of its own; its answer is the
// job's value or an error text that the page shows as it stands.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "src/commands/app_handle.h"
#include "src/commands/sent_paths.h"
#include "src/commands/wire_records.h"
#include "src/engine/analysis_cache.h"
#include "src/engine/blurry.h"
#include "src/engine/finder/finder.h"
#include "src/engine/mod.h"

namespace pel_app_lib {

// The scan jobs under way, of either kind. A scan that starts waits until none runs: a stopped
// job runs on until it sees the flag, and the next scan clears that flag.
class ScanJobs {
public:
    // Held by a scan from before it clears the flag until its job has ended.
    class Turn {
    public:
        explicit Turn(ScanJobs& jobs) : jobs_(&jobs) {}
        Turn(Turn&& other) noexcept : jobs_(std::exchange(other.jobs_, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        ScanJobs* jobs_;
    };

    // Waits until no scan job runs, then counts the caller's.
    Turn wait_for_turn();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
};

// The scan commands' state, one per application. One flag serves every scan: `cancel_scan` sets
// it, each scan clears it when it starts, and nothing clears it when a scan ends. Each running
// job holds its own reference, so a job may outlive the state that started it.
struct ScanState {
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ScanJobs> jobs = std::make_shared<ScanJobs>();
};

// Asks the running scan, if any, to stop; answers at once, without waiting for it.
void cancel_scan(ScanState& state);

// What a scan job calls of the engine. The program uses the engine itself; tests stand in for it
// to stop a scan at a chosen point.
struct ScanEngine {
    using FindGroups = std::function<pel_platform::Status(const ScanParams&, const std::atomic<bool>&,
                                                          const ProgressCallback&, GroupSink&)>;
    // The last argument is the kept analyses of earlier scans, or none.
    using BlurryJob = std::function<pel_platform::Expected<std::vector<PhotoRecord>>(
        const ScanParams&, const std::filesystem::path&, EventSink&, const std::atomic<bool>&, AnalysisCache*)>;

    FindGroups find_groups = &pel_app_lib::find_groups;
    BlurryJob blurry_job = [](const ScanParams& params, const std::filesystem::path& thumbnails, EventSink& events,
                              const std::atomic<bool>& cancel, AnalysisCache* analyses) {
        return pel_app_lib::blurry_job(params, thumbnails, events, cancel,
                                       AnalysisCache::in_front_of(analyses, analyze_photo));
    };
    // Runs when find_groups has returned, before the job looks at the cancel flag.
    std::function<void()> after_find_groups;
};

// The body of `scan`: `args` is the command's argument object, whose `params` holds the options
// and whose `scanId` names the scan for the deletes from its results (kept in `scans` under that
// id; see SentScans::open for an id that names nothing). Answers the ScanResult, or the argument
// error text, "cache dir: {e}", "cancelled", the engine's error text, or "scan task: {e}" when
// the job did not end normally.
pel_platform::Expected<ScanResult> scan(AppHandle& app, ScanState& state, SentScans& scans, const nlohmann::json& args,
                                        const ScanEngine& engine = {});

// The body of `scan_blurry`: the same frame around the blurry job; answers its records.
pel_platform::Expected<std::vector<PhotoRecord>> scan_blurry(AppHandle& app, ScanState& state, SentScans& scans,
                                                             const nlohmann::json& args,
                                                             const ScanEngine& engine = {});

// The job of `scan`, on a thread for blocking work: the engine's find_groups, then the cancel
// check, the totals and the "done" event. Each group is registered in `sent`, the records of this
// scan alone, before its
// "scan-group" event goes out, so the page may delete from it while the scan runs, and what was
// sent stays registered when the scan is cancelled or fails and its answer drops it.
pel_platform::Expected<ScanResult> scan_job(ScanParams options, std::filesystem::path thumbnail_folder,
                                            AppHandle& app, std::shared_ptr<const std::atomic<bool>> cancel_flag,
                                            SentPaths& sent, const ScanEngine& engine = {});

}  // namespace pel_app_lib
