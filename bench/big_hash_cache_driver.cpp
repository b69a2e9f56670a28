// A similar search of a few photos against a large hash cache, as a photographer with a big
// archive has one: the cache holds the photos' own records and N more of files elsewhere. A child
// process makes the folder (the photos, then the cache of N + photos records); this process then
// runs one search, or only the cache's load, and prints its wall time and peak resident memory,
// so the figures are those of the search alone.
//
//   big_hash_cache_driver [--records N] [--photos N] [--clean] [--load-only] [--debug] FOLDER
//
// FOLDER keeps the photos between runs (FOLDER/photos); the cache (FOLDER/cache) is made afresh
// each run. --records: the other records (default 1,000,000). --photos: the photos searched
// (default 13). --clean: the cache's weekly cleaning is due (every other record's file is looked
// for, and none is there); else the cache was cleaned just now. --load-only: the cache's load and
// check against the photos, without the search. --debug lets the debug log through, which times
// each step.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/log.h"
#include "platform/memory.h"
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/common/cache/cleaning.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "src/engine/finder/similar.h"
#include "test_support/corpus.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using Clock = std::chrono::steady_clock;

[[noreturn]] void usage(const std::string& what) {
    std::fprintf(stderr, "big_hash_cache_driver: %s\n(see the head of bench/big_hash_cache_driver.cpp)\n",
                 what.c_str());
    std::exit(2);
}

ScanParams search_params(const fs::path& photos) {
    ScanParams params;
    params.file_scope = FileScope::Photos;
    params.comparison_method = ComparisonMethod::Similar;
    params.matching_level = 60;
    params.bitmap_size = 64;
    params.folders.push_back({photos.string(), true, true});
    return params;
}

void search(const fs::path& photos) {
    const std::atomic<bool> cancel{false};
    size_t groups = 0;
    find_similar_groups_with(search_params(photos), cancel, [](std::string_view, uint64_t, uint64_t) {},
                             [&](std::vector<fs::path>) { ++groups; });
    std::printf("search: %zu group(s)\n", groups);
}

std::string cache_name(const fs::path& photos) {
    const SimilarSettings settings = similar_settings(search_params(photos));
    return quillet_core::build_cache_file_name(settings.hash_size, quillet_core::HashAlgorithm::Gradient,
                                               quillet_core::ResizeFilter::Lanczos3);
}

// The search's photos hashed into a new cache, then `records` records of files in an archive
// that this machine does not hold, with hashes of the photos' length.
int make_folder(const fs::path& folder, uint32_t photos, uint64_t records, bool clean) {
    auto written = pel_test::write_corpus(folder / "photos", photos);
    if (!written) {
        std::fprintf(stderr, "cannot write the photos: %s\n", written.error().c_str());
        return 1;
    }
    std::error_code ec;
    fs::remove_all(folder / "cache", ec);
    search(folder / "photos");
    const std::string name = cache_name(folder / "photos");
    auto loaded = quillet_core::load_cache_from_file_generalized_by_path(name, false, {});
    if (loaded.entries.empty()) {
        std::fprintf(stderr, "the first search left no cache %s\n", name.c_str());
        return 1;
    }
    const size_t hash_bytes = loaded.entries.begin()->second.hash.size();
    for (uint64_t i = 0; i < records; ++i) {
        quillet_core::ImagesEntry e;
        // About 100 bytes, as a camera's names in dated folders make them.
        e.path = fmt::format("/nonexistent-archive/ann/Pictures/Archive/{}/{}-{:02} Trip to the coast/"
                             "Camera roll/IMG_{}{:02}14_{:06}.JPG",
                             2000 + i / 50000, 2000 + i / 50000, i / 5000 % 10 + 1, 2000 + i / 50000,
                             i / 5000 % 10 + 1, i);
        e.size = 2'000'000 + (i * 7919) % 9'000'000;
        e.width = 6000;
        e.height = 4000;
        e.modified_date = 1'500'000'000 + i * 97;
        e.hash.resize(hash_bytes);
        uint64_t x = i * 0x9E3779B97F4A7C15ull + 1;
        for (auto& b : e.hash) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            b = uint8_t(x >> 56);
        }
        std::string key = quillet_core::entry_key(e.path);
        loaded.entries.emplace(std::move(key), std::move(e));
    }
    const auto saved = quillet_core::save_cache_to_file_generalized(name, loaded.entries, false);
    if (!saved.warnings.empty()) {
        std::fprintf(stderr, "cannot save the cache: %s\n", saved.warnings.front().c_str());
        return 1;
    }
    // The first search found no cache, so it recorded no cleaning; --clean leaves it so.
    if (!clean) quillet_core::record_cleaning_time(name);
    std::printf("cache: %zu records, %s\n", loaded.entries.size(),
                quillet_core::human_file_size(folder / "cache" / name).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t records = 1'000'000;
    uint32_t photos = 13;
    bool clean = false, load_only = false;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (a == "--records") records = std::stoull(value());
        else if (a == "--photos") photos = uint32_t(std::stoul(value()));
        else if (a == "--clean") clean = true;
        else if (a == "--load-only") load_only = true;
        else if (a == "--debug") pel_platform::log::set_level(spdlog::level::debug);
        else if (a.starts_with("--")) usage("unknown option " + std::string(a));
        else if (folder.empty()) folder = fs::absolute(fs::path(a));
        else usage("one folder only");
    }
    if (folder.empty()) usage("no folder");
    fs::create_directories(folder);
    ::setenv("QUILLET_CACHE_PATH", (folder / "cache").c_str(), 1);
    ::setenv("QUILLET_CONFIG_PATH", (folder / "config").c_str(), 1);

    // Made by a child, so that none of its memory counts here.
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        pel_platform::log::set_level(spdlog::level::warn);
        const int made = make_folder(folder, photos, records, clean);
        std::fflush(stdout);
        ::_exit(made);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "making the folder failed\n");
        return 1;
    }

    pel_platform::keep_freed_memory_for_reuse();
    const auto start = Clock::now();
    if (load_only) {
        set_config_cache_path_once();
        // The load as the search makes it, against none of the search's files.
        const auto loaded = quillet_core::load_stored_cache(cache_name(folder / "photos"), true, {});
        std::printf("load: %zu records\n", loaded.records.size());
    } else {
        search(folder / "photos");
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage_now{};
    ::getrusage(RUSAGE_SELF, &usage_now);
    std::printf("%s of %llu + %u records: %.3f s, peak memory %.1f MB\n", load_only ? "load" : "search",
                (unsigned long long)records, photos, wall, double(usage_now.ru_maxrss) / 1024.0);
    return 0;
}
