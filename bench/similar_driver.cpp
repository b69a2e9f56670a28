// The similar method without the emission: the search (walk, hashing with the hash cache,
// grouping) and the filter as a photo scan by similarity runs them, the groups only counted, not
// analysed. Prints each stage's time from the progress, the counts and the peak memory.
//
//   similar_driver [--accuracy medium|high|custom] [--matching-level N] [--bitmap-size N]
//                  [--no-subfolders] [--list] [--debug] FOLDER...
//
// --list prints every group, one path a line, a blank line after each group. --debug lets the
// debug log through, which times each step of the search.
// The hash cache lives where QUILLET_CACHE_PATH points (else the user's cache folder): point it at
// an empty folder for a first run.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "scan_options.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "src/engine/finder/similar.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using Clock = std::chrono::steady_clock;

[[noreturn]] void usage(const std::string& what) {
    std::fprintf(stderr, "similar_driver: %s\n(see the head of bench/similar_driver.cpp for the options)\n",
                 what.c_str());
    std::exit(2);
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
    ScanParams params;
    params.file_scope = FileScope::Photos;
    params.comparison_method = ComparisonMethod::Similar;
    params.matching_level = 60;
    params.bitmap_size = 64;
    bool subfolders = true, list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (pel_bench::read_scan_option(a, value, usage, params)) {
        } else if (a == "--no-subfolders") {
            subfolders = false;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--debug") {
            pel_platform::log::set_level(spdlog::level::debug);
        } else if (a.starts_with("--")) {
            usage("unknown option " + std::string(a));
        } else {
            params.folders.push_back({std::string(a), subfolders, true});
        }
    }
    if (params.folders.empty()) usage("no folder to scan");
    for (auto& f : params.folders) f.include_subfolders = subfolders;
    pel_platform::keep_freed_memory_for_reuse();

    struct Stage {
        std::string phase;
        Clock::time_point start;
        uint64_t current = 0, total = 0;
    };
    std::mutex mutex;
    std::vector<Stage> stages;
    const ProgressCallback progress = [&](std::string_view phase, uint64_t current, uint64_t total) {
        std::lock_guard lock(mutex);
        if (stages.empty() || stages.back().phase != phase) stages.push_back({std::string(phase), Clock::now()});
        stages.back().current = current;
        stages.back().total = total;
    };
    const std::atomic<bool> cancel{false};
    std::vector<std::vector<fs::path>> groups;
    const auto start = Clock::now();
    find_similar_groups_with(params, cancel, progress,
                             [&](std::vector<fs::path> group) { groups.push_back(std::move(group)); });
    const auto end = Clock::now();

    size_t paths = 0;
    for (const auto& g : groups) paths += g.size();
    for (size_t i = 0; i < stages.size(); ++i) {
        const auto until = i + 1 < stages.size() ? stages[i + 1].start : end;
        std::printf("stage %-10s from %7.3f s for %7.3f s (last %llu of %llu)\n", stages[i].phase.c_str(),
                    seconds(start, stages[i].start), seconds(stages[i].start, until),
                    (unsigned long long)stages[i].current, (unsigned long long)stages[i].total);
    }
    rusage usage_now{};
    ::getrusage(RUSAGE_SELF, &usage_now);
    std::printf("total %.3f s; %zu group(s), %zu path(s); peak memory %.1f MB\n", seconds(start, end), groups.size(),
                paths, double(usage_now.ru_maxrss) / 1024.0);
    if (list) {
        for (const auto& g : groups) {
            for (const auto& p : g) std::printf("%s\n", p.c_str());
            std::printf("\n");
        }
    }
    return 0;
}
