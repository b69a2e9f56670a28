/*
 * Builds the scan engine whose two jobs share one WorkerSet. Each call first asks the set for
 * decode workers that serve the scan's thumbnail folder, then hands their analyzer and hasher to
 * the ordinary scan functions. Both lambdas hold the set by shared pointer, so it lives as long as
 * any copy of the engine.
 */
#include "src/commands/worker_engine.h"

#include <memory>
#include <mutex>
#include <utility>

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

class WorkerSet {
public:
    explicit WorkerSet(DecodeWorkerOptions options) : options_(std::move(options)) {}

    // Under the lock, creates workers on the first call or when the folder differs from the
    // current set's folder. The same folder gets the existing set back.
    std::shared_ptr<DecodeWorkers> for_folder(const fs::path& folder) {
        std::lock_guard lock(mutex_);
        // A scan still running on the old set keeps it alive until it ends.
        if (!workers_ || workers_->thumbnail_folder() != folder)
            workers_ = std::make_shared<DecodeWorkers>(options_, folder);
        return workers_;
    }

private:
    DecodeWorkerOptions options_;
    std::mutex mutex_;
    std::shared_ptr<DecodeWorkers> workers_;
};

}  // namespace

ScanEngine worker_scan_engine(DecodeWorkerOptions options) {
    auto set = std::make_shared<WorkerSet>(std::move(options));
    ScanEngine engine;
    engine.find_groups = [set](const ScanParams& params, const std::atomic<bool>& cancel,
                               const ProgressCallback& progress, GroupSink& sink) {
        const auto workers = set->for_folder(sink.thumbnails.folder());
        sink.analyze = workers->quiet_analyzer(cancel);
        sink.hash_file = workers->hasher();
        return find_groups(params, cancel, progress, sink);
    };
    engine.blurry_job = [set](const ScanParams& params, const fs::path& thumbnails, EventSink& events,
                              const std::atomic<bool>& cancel, AnalysisCache* analyses) {
        const auto workers = set->for_folder(thumbnails);
        return blurry_job(params, thumbnails, events, cancel,
                          AnalysisCache::in_front_of(analyses, workers->analyzer(cancel)));
    };
    return engine;
}

const ScanEngine& program_scan_engine() {
    // A function-local static, built once with default options on the first call, even when
    // several threads call at once.
    static const ScanEngine engine = worker_scan_engine();
    return engine;
}

}  // namespace pel_app_lib
