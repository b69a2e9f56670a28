// Similar-image search driver: hashes every photo of a folder through the hashing stage with an
// empty and then a warm cache, next to decoding the same files alone, and prints throughput,
// peak memory and the images whose hashes are equal.
//
//   search_driver --folder DIR [--generate N] [--threads N] [--hash-size 8|16|32|64]
//                 [--phases decode,cold,warm] [--cache-dir DIR] [--groups N]
//
// --generate writes the synthetic corpus of bench/corpus.h into DIR first (kept between runs).
// Peak memory is that of the whole process; run one phase per process to measure one phase.
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.h"
#include "platform/imaging/codecs.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/src/tools/similar_images/core.h"
#include "quillet_core/src/tools/similar_images/hashing.h"

namespace fs = std::filesystem;
using namespace quillet_core;

namespace {

struct Options {
    fs::path folder;
    uint32_t generate = 0;
    unsigned threads = std::thread::hardware_concurrency();
    uint8_t hash_size = 8;
    std::vector<std::string> phases = {"decode", "cold", "warm"};
    fs::path cache_dir;
    size_t groups_to_print = 10;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: search_driver --folder DIR [--generate N] [--threads N] [--hash-size S]\n"
                 "                     [--phases decode,cold,warm] [--cache-dir DIR] [--groups N]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--folder") o.folder = value();
        else if (arg == "--generate") o.generate = uint32_t(std::stoul(value()));
        else if (arg == "--threads") o.threads = unsigned(std::stoul(value()));
        else if (arg == "--hash-size") o.hash_size = uint8_t(std::stoul(value()));
        else if (arg == "--cache-dir") o.cache_dir = value();
        else if (arg == "--groups") o.groups_to_print = std::stoul(value());
        else if (arg == "--phases") {
            o.phases.clear();
            std::stringstream list(value());
            for (std::string p; std::getline(list, p, ',');) o.phases.push_back(p);
        } else usage(("unknown argument " + arg).c_str());
    }
    if (o.folder.empty()) usage("--folder is required");
    if (o.threads == 0) usage("--threads must be at least 1");
    return o;
}

bool wanted(const Options& o, const std::string& phase) {
    return std::find(o.phases.begin(), o.phases.end(), phase) != o.phases.end();
}

// The photos of the folder tree as the walk would give them (path, size, date in seconds).
std::vector<ImagesEntry> collect(const fs::path& folder) {
    std::vector<ImagesEntry> out;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        const std::string ext = item.path().extension().string();
        if (ext != ".jpg" && ext != ".jpeg" && ext != ".JPG" && ext != ".png") continue;
        const auto mtime = fs::last_write_time(item.path());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(mtime).time_since_epoch()).count();
        out.push_back(ImagesEntry{item.path(), item.file_size(), 0, 0, uint64_t(std::max<int64_t>(0, seconds)), {}, 0});
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

struct HashRun {
    double seconds = 0;
    size_t errors = 0;
    std::map<std::string, std::vector<uint8_t>> hashes;  // path text -> hash, flat ones included as empty
    std::vector<std::vector<std::string>> groups;
};

HashRun run_stage(const Options& o, const std::vector<ImagesEntry>& photos) {
    SimilarImageSearch search(SimilarImageParams(0, o.hash_size, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, false));
    for (const ImagesEntry& e : photos) search.candidate_entries.emplace(pel_platform::path_text(e.path), e);
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    hash_images(search, stop, std::nullopt);
    HashRun run;
    run.seconds = seconds_since(start);
    run.errors = search.tool_messages.errors.size();
    for (const std::string& e : search.tool_messages.errors) std::printf("  error: %s\n", e.c_str());
    for (const auto& [hash, entries] : search.entries_by_hash) {
        std::vector<std::string> names;
        for (const ImagesEntry& e : entries) {
            run.hashes[pel_platform::path_text(e.path)] = hash;
            names.push_back(e.path.filename().string());
        }
        if (names.size() > 1) run.groups.push_back(std::move(names));
    }
    return run;
}

void report_run(const char* name, const HashRun& run, size_t photos, unsigned threads) {
    const double rate = double(photos) / run.seconds;
    std::printf("%s: %zu photos in %.3f s: %.1f photos/s, %.1f photos/s per core, %zu errors, peak RSS %ld MiB\n",
                name, photos, run.seconds, rate, rate / threads, run.errors, peak_rss_mib());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, o.threads);

    if (o.generate) {
        const auto start = std::chrono::steady_clock::now();
        auto written = pel_bench::write_corpus(o.folder, o.generate);
        if (!written) {
            std::fprintf(stderr, "corpus: %s\n", written.error().c_str());
            return 1;
        }
        std::printf("corpus: %u photos in %s (%.1f s)\n", o.generate, o.folder.c_str(), seconds_since(start));
    }

    fs::path cache_dir = o.cache_dir;
    if (cache_dir.empty()) {
        char pattern[] = "/tmp/pel_search_driver_XXXXXX";
        cache_dir = ::mkdtemp(pattern);
    }
    ::setenv("QUILLET_CACHE_PATH", (cache_dir / "cache").c_str(), 1);
    ::setenv("QUILLET_CONFIG_PATH", (cache_dir / "config").c_str(), 1);
    set_config_cache_path("Pelisto");

    const std::vector<ImagesEntry> photos = collect(o.folder);
    uint64_t bytes = 0;
    for (const ImagesEntry& e : photos) bytes += e.size;
    std::printf("%zu photos, %.1f MiB, %u threads (%u cores on this machine), hash size %u\n", photos.size(),
                double(bytes) / (1 << 20), o.threads, std::thread::hardware_concurrency(), unsigned(o.hash_size));
    if (photos.empty()) return 1;

    double decode_rate = 0;
    if (wanted(o, "decode")) {
        std::atomic<size_t> failures{0};
        std::atomic<uint64_t> pixels{0};
        const auto start = std::chrono::steady_clock::now();
        tbb::parallel_for(tbb::blocked_range<size_t>(0, photos.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                auto image = pel_platform::imaging::decode_file_by_signature(photos[i].path);
                if (!image) ++failures;
                else pixels += uint64_t(image->width) * image->height;
            }
        });
        const double s = seconds_since(start);
        decode_rate = double(photos.size()) / s;
        std::printf("decode alone: %zu photos in %.3f s: %.1f photos/s, %.1f photos/s per core, %.1f Mpx/s, "
                    "%zu failures, peak RSS %ld MiB\n",
                    photos.size(), s, decode_rate, decode_rate / o.threads, double(pixels) / s / 1e6,
                    failures.load(), peak_rss_mib());
    }

    std::optional<HashRun> cold;
    if (wanted(o, "cold")) {
        const auto name = build_cache_file_name(o.hash_size, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
        fs::remove(get_config_cache_path()->cache_folder / name);
        cold = run_stage(o, photos);
        report_run("first run (empty cache)", *cold, photos.size(), o.threads);
        if (decode_rate > 0)
            std::printf("first run / decode alone: %.0f%%\n", 100.0 * double(photos.size()) / cold->seconds / decode_rate);
    }
    if (wanted(o, "warm")) {
        const HashRun warm = run_stage(o, photos);
        report_run("second run (warm cache)", warm, photos.size(), o.threads);
        if (cold) std::printf("same hashes as the first run: %s\n", warm.hashes == cold->hashes ? "yes" : "NO");
        cold = warm;
    }
    if (cold) {
        std::printf("%zu groups of equal hashes\n", cold->groups.size());
        for (size_t g = 0; g < std::min(o.groups_to_print, cold->groups.size()); ++g) {
            std::printf("  group %zu:", g + 1);
            for (const std::string& n : cold->groups[g]) std::printf(" %s", n.c_str());
            std::printf("\n");
        }
    }
    return 0;
}
