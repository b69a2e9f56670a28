// Save and load of a hash cache of 100,000 entries with 8-byte hashes, and the loader's memory.
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/common/config_cache_path.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts live and peak heap bytes, so the loader's peak can be set against what it returns.
namespace {
// Usable bytes now held through the replaced operator new, and the highest value that count has
// reached since g_peak was last set.
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
}  // namespace

// Counts malloc_usable_size rather than the requested size, so the figures include the allocator's
// rounding. A zero-byte request becomes one byte so that a distinct pointer comes back. The
// compare-exchange loop raises g_peak only while live is above it; a failed exchange reloads peak
// and tries again.
void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {}
    return p;
}
// Subtracts the same usable size that operator new added, so g_live returns to its old value once
// a block is freed.
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
// The sized form ignores the size and goes through the unsized delete, so both forms keep the same
// count.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using quillet_core::EntriesByPath;
using quillet_core::ImagesEntry;

// Built once, on the first call, and shared by both benchmarks. The environment variables are set
// before set_config_cache_path, so the cache and config folders lie under a fresh temporary
// folder.
const EntriesByPath& entries() {
    static const EntriesByPath map = [] {
        char pattern[] = "/tmp/pel_cache_bench_XXXXXX";
        const std::filesystem::path root = ::mkdtemp(pattern);
        ::setenv("QUILLET_CACHE_PATH", (root / "cache").c_str(), 1);
        ::setenv("QUILLET_CONFIG_PATH", (root / "config").c_str(), 1);
        quillet_core::set_config_cache_path("Pelisto");
        EntriesByPath out;
        // Puts 1000 files in each holiday folder (i / 1000). Each hash byte is (i * 31 + b)
        // truncated to 8 bits; for i = 1 the bytes are 31 to 38.
        for (uint64_t i = 0; i < 100000; ++i) {
            ImagesEntry e;
            e.path = "/home/ann/Pictures/2024/holiday-" + std::to_string(i / 1000) + "/IMG_" +
                     std::to_string(i) + ".JPG";
            e.size = 3000000 + i;
            e.width = 6000;
            e.height = 4000;
            e.modified_date = 1700000000 + i;
            e.hash.resize(8);
            for (int b = 0; b < 8; ++b) e.hash[b] = static_cast<uint8_t>(i * 31 + b);
            out.emplace(e.path.native(), std::move(e));
        }
        return out;
    }();
    return map;
}

// Each iteration times a full write of the cache file and a read of it back.
void BM_SaveThenLoad(benchmark::State& state) {
    const auto& map = entries();
    for (auto _ : state) {
        auto saved = quillet_core::save_cache_to_file_generalized("bench.bin", map, false);
        auto loaded = quillet_core::load_cache_from_file_generalized_by_path("bench.bin", false, map);
        benchmark::DoNotOptimize(loaded.entries.size());
    }
}
BENCHMARK(BM_SaveThenLoad)->Unit(benchmark::kMillisecond);

void BM_LoadList(benchmark::State& state) {
    const auto& map = entries();
    (void)quillet_core::save_cache_to_file_generalized("bench.bin", map, false);
    size_t own = 0;
    size_t peak_growth = 0;
    for (auto _ : state) {
        std::vector<std::string> warnings;
        auto handles = quillet_core::open_cache_file("bench.bin", false, false, warnings);
        // Taken after open_cache_file, so the allocations made for the handles are left out.
        // Resetting g_peak to the current live count makes the peak measure only
        // read_binary_cache_file.
        const size_t before = g_live.load();
        g_peak.store(before);
        auto list = quillet_core::read_binary_cache_file(*handles->binary_file);
        peak_growth = g_peak.load() - before;
        // The counters report the values from the last iteration only.
        own = g_live.load() - before;  // what the returned list itself holds
        benchmark::DoNotOptimize(list->size());
    }
    state.counters["entries_bytes"] = static_cast<double>(own);
    state.counters["loader_peak_bytes"] = static_cast<double>(peak_growth);
    state.counters["peak_over_entries"] = static_cast<double>(peak_growth) / static_cast<double>(own);
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);

}  // namespace
