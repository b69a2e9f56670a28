// The exact scan's collection and hashing over the folders given, without the analysis of the
// groups found (emit_group's share): the part of a scan that a byte-duplicate finder does too.
// Prints the counts and each stage's time; --print writes the groups to standard output, one
// path a line and a blank line after each group, in the form the corpus's checker reads.
//
//   exact_driver [--scope photos|photosVideo|all] [--print] FOLDER...      (scope: all)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv) {
    pel_platform::keep_freed_memory_for_reuse();
    ScanParams params;
    params.file_scope = FileScope::All;
    bool print = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--print") {
            print = true;
        } else if (pel_bench::read_scan_option(
                       arg, [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; },
                       [&](const std::string& what) {
                           std::fprintf(stderr, "%s: %s\n", argv[0], what.c_str());
                           std::exit(2);
                       },
                       params)) {
        } else if (arg.starts_with("--")) {
            std::fprintf(stderr, "usage: %s [--scope photos|photosVideo|all] [--print] FOLDER...\n", argv[0]);
            return 2;
        } else {
            params.folders.push_back(SourceFolder{std::string(arg), true, true});
        }
    }

    const std::atomic<bool> cancel{false};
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
    hash_exact_groups(std::move(files), progress, cancel, [&](std::vector<fs::path> paths) {
        ++groups;
        grouped += paths.size();
        if (!print) return;
        for (const fs::path& path : paths) out.append(path.native()).push_back('\n');
        out.push_back('\n');
    });
    const auto hashed_at = Clock::now();
    if (print) std::fwrite(out.data(), 1, out.size(), stdout);
    std::fprintf(stderr, "collected %zu file(s) in %.3f s; hashed %llu in %.3f s; %zu group(s) of %zu file(s)\n",
                 collected, seconds(start, collected_at), static_cast<unsigned long long>(hashed),
                 seconds(collected_at, hashed_at), groups, grouped);
    return 0;
}
