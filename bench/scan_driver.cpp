// One scan as the application runs it, without a window: find_groups (exact or similar) or the
// blurry job over the folders given, with the scan options as flags. Writes the answer as JSON
// (the ScanResult, or the list of records of a blurry scan) and prints the time of each stage,
// the counts and the peak memory.
//
//   scan_driver [options] FOLDER...
//     --file PATH            an extra file (repeatable)
//     --scope S              photos | photosVideo | all            (photos)
//     --method M             exact | similar                       (exact)
//     --accuracy A           medium | high | custom                (medium)
//     --matching-level N     0..100                                (60)
//     --bitmap-size N        for custom accuracy                   (64)
//     --no-subfolders        walk the folders' own files only
//     --blurry               the blurry-photo scan instead
//     --out FILE             where the answer goes                 (not written)
//     --thumbnails DIR       thumbnail folder, kept                (a fresh one, removed at the end)
//     --analysis-cache FILE  the kept analyses of photos, read and saved (none: every photo analysed)
//     --system-allocator     leave the allocator as the process starts
//     --in-process           decode in this process instead of the decode workers
//     --worker PATH          the decode worker to run                 (the one built beside the program)
//
// With the workers, the peak resident size of the largest worker is printed too.
//
// The similar method keeps its hash cache where QUILLET_CACHE_PATH points (else the user's cache
// folder): point it at an empty folder for a first run.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan_options.h"
#include "platform/memory.h"
#include "src/commands/wire_format.h"
#include "src/commands/worker_engine.h"
#include "src/engine/analysis_cache.h"
#include "src/engine/blurry.h"
#include "src/engine/finder/finder.h"
#include "src/engine/mod.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using Clock = std::chrono::steady_clock;

struct NoEvents : EventSink {
    void emit(std::string_view, std::string) override {}
};

// The start of each phase as the progress reports it, and its last counts.
struct Stages {
    struct Stage {
        std::string phase;
        Clock::time_point start;
        uint64_t current = 0, total = 0;
    };
    std::mutex mutex;
    std::vector<Stage> stages;

    void report(std::string_view phase, uint64_t current, uint64_t total) {
        std::lock_guard lock(mutex);
        if (stages.empty() || stages.back().phase != phase) stages.push_back({std::string(phase), Clock::now()});
        stages.back().current = current;
        stages.back().total = total;
    }
};

[[noreturn]] void usage(const std::string& what) {
    std::fprintf(stderr, "scan_driver: %s\n(see the head of bench/scan_driver.cpp for the options)\n", what.c_str());
    std::exit(2);
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
    ScanParams params;
    params.matching_level = 60;
    params.bitmap_size = 64;
    bool subfolders = true, blurry = false, system_allocator = false, in_process = false;
    fs::path worker = PEL_DECODE_WORKER;
    std::string out;
    fs::path thumbnails, analysis_cache;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (pel_bench::read_scan_option(a, value, usage, params)) {
        } else if (a == "--file") {
            params.files.push_back(value());
        } else if (a == "--no-subfolders") {
            subfolders = false;
        } else if (a == "--blurry") {
            blurry = true;
        } else if (a == "--out") {
            out = value();
        } else if (a == "--thumbnails") {
            thumbnails = value();
        } else if (a == "--analysis-cache") {
            analysis_cache = value();
        } else if (a == "--system-allocator") {
            system_allocator = true;
        } else if (a == "--in-process") {
            in_process = true;
        } else if (a == "--worker") {
            worker = value();
        } else if (a.starts_with("--")) {
            usage("unknown option " + std::string(a));
        } else {
            folders.emplace_back(a);
        }
    }
    if (folders.empty() && params.files.empty()) usage("no folder or file to scan");
    for (const std::string& f : folders) params.folders.push_back({f, subfolders, true});
    if (!system_allocator) pel_platform::keep_freed_memory_for_reuse();

    const bool own_thumbnails = thumbnails.empty();
    if (own_thumbnails) {
        const char* tmp = std::getenv("TMPDIR");
        thumbnails = fs::path(tmp ? tmp : "/tmp") / ("scan_driver_thumbnails_" + std::to_string(::getpid()));
    }

    Stages stages;
    const std::atomic<bool> cancel{false};
    std::unique_ptr<DecodeWorkers> workers;
    if (!in_process) workers = std::make_unique<DecodeWorkers>(DecodeWorkerOptions{worker}, thumbnails);
    std::string json;
    size_t groups = 0, records = 0;
    const auto start = Clock::now();
    if (blurry) {
        struct Progress : EventSink {
            Stages& stages;
            explicit Progress(Stages& s) : stages(s) {}
            // The job's own progress events carry the phase in their payload; time them by order.
            void emit(std::string_view, std::string payload) override {
                const auto at = payload.find("\"phase\":\"");
                if (at == std::string::npos) return;
                const auto end = payload.find('"', at + 9);
                stages.report(std::string_view(payload).substr(at + 9, end - at - 9), 0, 0);
            }
        } events(stages);
        std::optional<AnalysisCache> analyses;
        if (!analysis_cache.empty()) analyses.emplace(analysis_cache);
        auto answer = blurry_job(params, thumbnails, events, cancel,
                                 AnalysisCache::in_front_of(analyses ? &*analyses : nullptr,
                                                            workers ? workers->analyzer(cancel) : analyze_photo));
        if (analyses) (void)analyses->save();
        if (!answer) {
            std::fprintf(stderr, "blurry scan failed: %s\n", answer.error().c_str());
            return 1;
        }
        records = answer->size();
        serialize_photo_records(*answer, json);
    } else {
        std::atomic<uint64_t> counter{0};
        ThumbnailCache cache(thumbnails);
        NoEvents events;
        FinishedGroups finished;
        GroupSink sink{cancel, counter, cache, events, finished};
        std::optional<AnalysisCache> analyses;
        if (!analysis_cache.empty()) {
            analyses.emplace(analysis_cache);
            sink.analyses = &*analyses;
        }
        if (workers) {
            sink.analyze = workers->quiet_analyzer(cancel);
            sink.hash_file = workers->hasher();
        }
        const ProgressCallback progress = [&](std::string_view phase, uint64_t current, uint64_t total) {
            stages.report(phase, current, total);
        };
        if (auto status = find_groups(params, cancel, progress, sink); !status) {
            std::fprintf(stderr, "scan failed: %s\n", status.error().c_str());
            return 1;
        }
        if (analyses) (void)analyses->save();
        const ScanResult result = scan_result_of(std::move(finished.groups));
        groups = result.groups.size();
        for (const PhotoGroup& g : result.groups) records += g.files.size();
        serialize_scan_result(result, json);
    }
    const auto end = Clock::now();
    pel_platform::return_freed_memory();

    for (size_t i = 0; i < stages.stages.size(); ++i) {
        const auto& s = stages.stages[i];
        const auto until = i + 1 < stages.stages.size() ? stages.stages[i + 1].start : end;
        std::printf("stage %-10s from %7.3f s for %7.3f s (last %llu of %llu)\n", s.phase.c_str(),
                    seconds(start, s.start), seconds(s.start, until), (unsigned long long)s.current,
                    (unsigned long long)s.total);
    }
    rusage usage_now{};
    ::getrusage(RUSAGE_SELF, &usage_now);
    std::printf("total %.3f s; %zu group(s), %zu record(s); peak memory %.1f MB\n", seconds(start, end), groups,
                records, double(usage_now.ru_maxrss) / 1024.0);
    if (workers) {
        const pel_decode_workers::PoolStats pool = workers->pool().stats();
        std::printf("decode workers: %llu started, %llu ended by a fault; peak memory of a worker %.1f MB\n",
                    (unsigned long long)pool.started, (unsigned long long)pool.ended, double(pool.peak_rss_kb) / 1024.0);
        workers.reset();
    }
    if (!out.empty()) {
        std::ofstream file(out, std::ios::binary);
        file << json;
        if (!file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
    }
    if (own_thumbnails) {
        std::error_code ignored;
        fs::remove_all(thumbnails, ignored);
    }
    return 0;
}
