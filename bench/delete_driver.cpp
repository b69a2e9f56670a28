// delete_marked of many files to the trash on one volume, as the page sends them after a scan:
// every file recorded as sent first, then one call with all their paths. The process runs under a
// temporary HOME with its own data folder, so the trash it fills is its own and goes with it.
// Prints each round's time and the heap it took at its peak per file (sampled), and the medians.
//
//   delete_driver [files] [rounds] [--names K]
//   (defaults 10000 and 5; --names K gives the files K distinct names, spread over folders, to
//   show what same-named files cost the trash; by default every name is distinct)
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "timing.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "src/commands/delete_marked.h"
#include "src/engine/analysis.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

using pel_bench::median;

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;

struct NoEvents : EventSink {
    void emit(std::string_view, std::string) override {}
};

struct DriverApp : AppHandle {
    NoEvents sink;
    EventSink& events() override { return sink; }
    pel_platform::Expected<fs::path> app_cache_dir() override { return fs::path("/nonexistent"); }
};

}  // namespace

int main(int argc, char** argv) {
    pel_platform::keep_freed_memory_for_reuse();
    size_t files = 10'000;
    int rounds = 5;
    size_t names = 0;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
            names = std::strtoull(argv[++i], nullptr, 10);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() > 0) files = std::strtoull(positional[0], nullptr, 10);
    if (positional.size() > 1) rounds = std::atoi(positional[1]);
    if (names == 0 || names > files) names = files;

    const pel_test::TempDir tree("pel_delete_driver_");
    const fs::path home = tree / "home";
    fs::create_directories(home / ".local" / "share");
    // Before anything asks for the home or data folder.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);

    DriverApp app;
    std::vector<double> seconds;
    std::vector<double> heap_per_file;
    for (int round = 0; round < rounds; ++round) {
        const fs::path root = tree / fmt::format("round{}", round);
        std::vector<std::string> paths;
        std::vector<PhotoRecord> records;
        paths.reserve(files);
        records.reserve(files);
        const size_t per_name = (files + names - 1) / names;
        for (size_t i = 0; i < files; ++i) {
            // Files of one name go to folders of their own; folders hold up to 500 files.
            const size_t name = i / per_name;
            const size_t copy = i % per_name;
            const fs::path folder = root / fmt::format("copy{}", copy) / fmt::format("d{}", name / 500);
            const fs::path path = folder / fmt::format("IMG_{}.jpg", name);
            fs::create_directories(folder);
            if (!pel_test::write_text(path, fmt::format("photo {}", i))) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            PhotoRecord record;
            record.path = path.native();
            const auto st = pel_platform::files::stat_path(path, true);
            record.size = st ? st->size : 0;
            record.mtime = st ? mtime_ms_from_filetime(st->filetime) : 0;
            if (st) record.seen = *st;
            records.push_back(std::move(record));
            paths.push_back(path.native());
        }
        SentPaths sent;
        sent.add(records);
        const nlohmann::json args = {{"paths", paths}};

        // The heap in use above what the round had before the call, at its highest.
        const size_t heap_before = ::mallinfo2().uordblks;
        std::atomic<bool> sampling{true};
        std::atomic<size_t> heap_peak{heap_before};
        std::thread sampler([&] {
            while (sampling.load()) {
                const size_t now = ::mallinfo2().uordblks;
                if (now > heap_peak.load()) heap_peak.store(now);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        Deletions deletions;
        const auto answer = delete_marked(app, sent, deletions, args);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sampling.store(false);
        sampler.join();
        const double per_file = double(heap_peak.load() - heap_before) / double(files);
        heap_per_file.push_back(per_file);

        if (!answer) {
            std::fprintf(stderr, "delete_marked failed: %s\n", answer.error().c_str());
            return 1;
        }
        const auto report = nlohmann::json::parse(*answer);
        const size_t deleted = report["deleted"].size();
        std::printf("round %d: %zu files (%zu names), %zu deleted, %.3f s, heap peak %.0f B per file\n", round + 1, files,
                    names, deleted, s, per_file);
        if (deleted != files) {
            std::fprintf(stderr, "not every file went to the trash: %s\n", report["failed"].dump().substr(0, 400).c_str());
            return 1;
        }
        seconds.push_back(s);
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::remove_all(home / ".local" / "share" / "Trash", ec);
    }
    std::printf("median %.3f s for %zu files (%.1f us per file), heap peak %.0f B per file\n", median(seconds), files,
                median(seconds) / double(files) * 1e6, median(heap_per_file));
    return 0;
}
