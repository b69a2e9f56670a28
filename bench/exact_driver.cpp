// The exact scan's collection and hashing over the folders given, without the analysis of the
// groups found (emit_group's share): the part of a scan that a byte-duplicate finder does too.
// Prints the counts and each stage's time; --print writes the groups to standard output, one
// path a line and a blank line after each group, in the form the corpus's checker reads. The
// hashing's figures: the bytes the process read, and the processor time of the job's thread
// (what it hashed itself; a wait costs none). --cancel-after N raises the cancel flag once N
// groups are found and tells how long the hashing took to return, and how much it read, after it.
//
//   exact_driver [--scope photos|photosVideo|all] [--print] [--cancel-after N] FOLDER...   (scope: all)
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "scan_options.h"
#include "platform/memory.h"
#include "src/engine/finder/finder.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Bytes this process has read through read calls, from the page cache or the disk.
uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

double thread_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    pel_platform::keep_freed_memory_for_reuse();
    ScanParams params;
    params.file_scope = FileScope::All;
    bool print = false;
    size_t cancel_after = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--print") {
            print = true;
        } else if (arg == "--cancel-after" && i + 1 < argc) {
            cancel_after = std::strtoull(argv[++i], nullptr, 10);
        } else if (pel_bench::read_scan_option(
                       arg, [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; },
                       [&](const std::string& what) {
                           std::fprintf(stderr, "%s: %s\n", argv[0], what.c_str());
                           std::exit(2);
                       },
                       params)) {
        } else if (arg.starts_with("--")) {
            std::fprintf(stderr, "usage: %s [--scope photos|photosVideo|all] [--print] [--cancel-after N] FOLDER...\n",
                         argv[0]);
            return 2;
        } else {
            params.folders.push_back(SourceFolder{std::string(arg), true, true});
        }
    }

    std::atomic<bool> cancel{false};
    uint64_t hashed = 0;
    const ProgressCallback progress = [&](std::string_view phase, uint64_t, uint64_t total) {
        if (phase == "hashing") hashed = total;
    };
    const auto start = Clock::now();
    auto files = collect_exact_files(params, cancel, progress);
    const size_t collected = files.size();
    const auto collected_at = Clock::now();
    size_t groups = 0, grouped = 0;
    std::string out;
    const uint64_t read_before = bytes_read();
    const double thread_before = thread_seconds();
    Clock::time_point cancelled_at{};
    uint64_t read_at_cancel = 0;
    hash_exact_groups(std::move(files), progress, cancel, [&](std::vector<fs::path> paths, auto) {
        ++groups;
        grouped += paths.size();
        if (cancel_after != 0 && groups == cancel_after) {
            cancel = true;
            cancelled_at = Clock::now();
            read_at_cancel = bytes_read();
        }
        if (!print) return;
        for (const fs::path& path : paths) out.append(path.native()).push_back('\n');
        out.push_back('\n');
    });
    const auto hashed_at = Clock::now();
    const double thread_spent = thread_seconds() - thread_before;
    const uint64_t read_after = bytes_read();
    if (print) std::fwrite(out.data(), 1, out.size(), stdout);
    std::fprintf(stderr, "collected %zu file(s) in %.3f s; hashed %llu in %.3f s; %zu group(s) of %zu file(s)\n",
                 collected, seconds(start, collected_at), static_cast<unsigned long long>(hashed),
                 seconds(collected_at, hashed_at), groups, grouped);
    std::fprintf(stderr, "hashing read %.1f MB; the job's thread used %.3f s of processor time\n",
                 double(read_after - read_before) / 1e6, thread_spent);
    if (cancel_after != 0 && cancel.load())
        std::fprintf(stderr, "after the cancel: returned in %.3f s, read %.1f MB\n", seconds(cancelled_at, hashed_at),
                     double(read_after - read_at_cancel) / 1e6);
    return 0;
}
