// Grouping of distinct 8-byte hashes, half of them in clusters of near copies, on all cores:
// tree building plus the chunked comparison, at similarity 0 (shared hashes only), 3 and 12;
// BM_GroupingLong the same with 32-byte hashes.
// BM_Grouping lets the tree choose its layout; BM_GroupingLayout fixes it (0: bit ranges,
// 1: scan), to compare the two and to check that they give the same groups (`digest`).
#include "quillet_core/src/tools/similar_images/grouping.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <unordered_set>

namespace quillet_core {
namespace {

using Hash = std::vector<std::uint8_t>;

struct HashText {
    std::size_t operator()(const Hash& h) const {
        return std::hash<std::string_view>{}({reinterpret_cast<const char*>(h.data()), h.size()});
    }
};

// Distinct hashes: half unrelated, half in clusters of 2 to 6 copies 1 to 3 bits from a seed.
std::vector<Hash> generate(std::size_t count, std::size_t bytes) {
    std::mt19937_64 rng(20240607);
    std::vector<Hash> out;
    std::unordered_set<Hash, HashText> seen;
    // one draw per 8 bytes, so that 8-byte sets stay those of the earlier measurements
    auto random_hash = [&] {
        Hash h((bytes + 7) / 8 * 8);
        for (std::size_t i = 0; i < h.size(); i += 8) {
            const std::uint64_t word = rng();
            std::memcpy(h.data() + i, &word, 8);
        }
        h.resize(bytes);
        return h;
    };
    auto put = [&](const Hash& h) {
        if (out.size() < count && seen.insert(h).second) out.push_back(h);
    };
    while (out.size() < count / 2) put(random_hash());
    while (out.size() < count) {
        const Hash seed = random_hash();
        put(seed);
        for (int copies = 1 + static_cast<int>(rng() % 5); copies > 0; --copies) {
            Hash h = seed;
            for (int bits = 1 + static_cast<int>(rng() % 3); bits > 0; --bits) {
                const auto bit = rng() % (bytes * 8);
                h[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            }
            put(h);
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// The hashes back to back.
std::vector<std::uint8_t> flat(const std::vector<Hash>& hashes) {
    std::vector<std::uint8_t> out;
    for (const Hash& h : hashes) out.insert(out.end(), h.begin(), h.end());
    return out;
}

// FNV-1a over every group's head and children with their distances.
double digest(const std::vector<HashGroup>& groups) {
    std::uint64_t h = 1469598103934665603ull;
    auto put = [&](std::uint32_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const HashGroup& g : groups) {
        put(g.head);
        for (const HashGroupChild& c : g.children) {
            put(c.hash);
            put(c.distance);
        }
    }
    return static_cast<double>(h >> 12);  // exact in a double
}

void run_grouping(benchmark::State& state, std::optional<HashSearchLayout> layout,
                  std::size_t bytes = 8) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto similarity = static_cast<std::uint32_t>(state.range(1));
    const std::vector<std::uint8_t> hashes = flat(generate(count, bytes));
    // One image per hash but every 50th, which has two: the shared hashes.
    std::vector<std::uint8_t> shared(count);
    for (std::size_t i = 0; i < count; i += 50) shared[i] = 1;
    std::vector<std::uint32_t> to_check(count);
    for (std::size_t i = 0; i < count; ++i) to_check[i] = static_cast<std::uint32_t>(i);

    std::vector<HashGroup> groups;
    std::size_t tree_bytes = 0;
    HashSearchLayout used = HashSearchLayout::Scan;
    for (auto _ : state) {
        PackedHashes packed;
        packed.reset(bytes);
        HashIndex tree;
        for (std::size_t i = 0; i < count; ++i) {
            const std::span<const std::uint8_t> hash(hashes.data() + i * bytes, bytes);
            packed.push(hash);
            if (similarity != 0) tree.add(hash, static_cast<std::uint32_t>(i));
        }
        if (similarity == 0) {
            groups.clear();
            for (std::uint32_t i = 0; i < count; ++i)
                if (shared[i]) groups.push_back({i, {}});
        } else {
            if (layout) tree.use_layout(similarity, *layout);
            std::atomic<bool> stop{false};
            std::atomic<std::uint64_t> checked{0};
            auto result = compare_hash_indices({packed, tree, to_check, shared, similarity}, stop,
                                               checked);
            groups = collect_hash_groups(*result, shared);
            used = tree.layout_for(similarity);
            tree_bytes = tree.memory_bytes();
        }
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["groups"] = static_cast<double>(groups.size());
    state.counters["digest"] = digest(groups);
    state.counters["ranges"] = used == HashSearchLayout::Ranges ? 1 : 0;
    state.counters["tree_MiB"] = static_cast<double>(tree_bytes) / (1 << 20);
}

void BM_Grouping(benchmark::State& state) { run_grouping(state, std::nullopt); }

void BM_GroupingLayout(benchmark::State& state) {
    run_grouping(state, state.range(2) == 0 ? HashSearchLayout::Ranges : HashSearchLayout::Scan);
}

// Hashes of 32 bytes (hash size 16).
void BM_GroupingLong(benchmark::State& state) { run_grouping(state, std::nullopt, 32); }

BENCHMARK(BM_Grouping)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 3, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(BM_GroupingLong)
    ->ArgsProduct({{100'000, 1'000'000}, {3, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(BM_GroupingLayout)
    ->ArgsProduct({{10'000, 100'000}, {3, 6, 12, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace quillet_core
