// The parent and child rules of the comparison, on hashes given by index.
#include "quillet_core/src/tools/similar_images/grouping.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

namespace quillet_core {
namespace {

struct Hash {
    std::uint64_t bits;
    std::uint8_t images = 1;
};

std::vector<std::uint8_t> bytes_of(std::uint64_t bits) {
    std::vector<std::uint8_t> out(8);
    std::memcpy(out.data(), &bits, 8);
    return out;
}

struct CompareRun {
    std::optional<HashCompareState> state;
    std::vector<HashGroup> groups;
    std::uint64_t entries_checked = 0;
};

CompareRun compare(const std::vector<Hash>& hashes, std::uint32_t similarity, bool stop = false) {
    PackedHashes packed;
    HashIndex tree;
    std::vector<std::uint32_t> to_check;
    std::vector<std::uint8_t> shared;
    for (const Hash& h : hashes) {
        const auto index = packed.push(bytes_of(h.bits));
        tree.add(bytes_of(h.bits), index);
        to_check.push_back(index);
        shared.push_back(h.images >= 2);
    }
    std::atomic<bool> stop_flag{stop};
    std::atomic<std::uint64_t> checked{0};
    CompareRun run;
    run.state = compare_hash_indices({packed, tree, to_check, shared, similarity}, stop_flag, checked);
    if (run.state) run.groups = collect_hash_groups(*run.state, shared);
    run.entries_checked = checked;
    return run;
}

// Hashes that lie more than 12 bits from each other and from the small hashes of the tests.
std::vector<Hash> fillers(std::size_t count) {
    std::mt19937_64 rng(42);
    std::vector<Hash> out;
    while (out.size() < count) {
        const std::uint64_t h = rng();
        bool far = std::popcount(h) > 12;
        for (const Hash& o : out) far = far && std::popcount(h ^ o.bits) > 12;
        if (far) out.push_back({h});
    }
    return out;
}

using Groups = std::vector<HashGroup>;

TEST(HashCompare, TwoNearHashesFormOneGroupHeadedByTheFirst) {
    // A = 0b000, B = 0b111: distance 3
    const CompareRun run = compare({{0x0}, {0x7}}, 5);
    ASSERT_TRUE(run.state);
    EXPECT_EQ(run.groups, (Groups{{0, {{1, 3}}}}));
    EXPECT_EQ(run.entries_checked, 2u);
}

TEST(HashCompare, DistanceEqualToSimilarityIsUsedOneAboveIsNot) {
    EXPECT_EQ(compare({{0x0}, {0x7}}, 3).groups, (Groups{{0, {{1, 3}}}}));
    EXPECT_TRUE(compare({{0x0}, {0x7}}, 2).groups.empty());
}

TEST(HashCompare, NearestPairWinsAndLaterMatchesDoNotTakeChildrenAway) {
    // d(A,B) = 4, d(B,C) = 1, d(A,C) = 5
    const std::uint64_t a = 0b00000, b = 0b01111, c = 0b11111;
    const CompareRun run = compare({{a}, {b}, {c}}, 5);
    EXPECT_EQ(run.groups, (Groups{{1, {{2, 1}, {0, 4}}}}));
    EXPECT_EQ(run.state->hashes_parents, (std::vector<HashParent>{{1, 2}}));
}

TEST(HashCompare, OnEqualDistanceTheEarlierQueryKeepsTheChild) {
    // F is 2 bits from both Q1 and Q2; Q1 and Q2 are 4 apart
    const std::uint64_t q1 = 0b0011, f = 0b0000, q2 = 0b1100;
    const CompareRun run = compare({{q1}, {q2}, {f}}, 2);
    EXPECT_EQ(run.groups, (Groups{{0, {{2, 2}}}}));
}

TEST(HashCompare, SingleHashGroupsOnlyWhenShared) {
    EXPECT_EQ(compare({{0x5, 3}}, 4).groups, (Groups{{0, {}}}));
    EXPECT_TRUE(compare({{0x5, 1}}, 4).groups.empty());
}

TEST(HashCompare, SharedHashIsNeverAChildAndHeadsItsOwnGroup) {
    // S is shared and 1 bit from P, which comes first
    const CompareRun run = compare({{0b0}, {0b1, 2}, {0xF0}}, 3);
    EXPECT_EQ(run.groups, (Groups{{1, {{0, 1}}}}));
    const CompareRun alone = compare({{0xFF00}, {0b1, 2}}, 3);
    EXPECT_EQ(alone.groups, (Groups{{1, {}}}));
}

TEST(HashCompare, ReattachmentMovesChildToANearerParentAcrossChunks) {
    // P in the first chunk, Q and X in the second; d(P,Q) = 3, d(P,X) = 4, d(Q,X) = 1.
    const std::uint64_t p = 0b0000, q = 0b0111, x = 0b1111;
    std::vector<Hash> hashes = {{p}};
    for (const Hash& h : fillers(kHashCompareChunk - 1)) hashes.push_back(h);
    hashes.push_back({q});
    hashes.push_back({x});
    const std::uint32_t iq = kHashCompareChunk, ix = kHashCompareChunk + 1;
    const CompareRun run = compare(hashes, 4);
    EXPECT_EQ(run.groups, (Groups{{iq, {{ix, 1}}}}));
    // P keeps its place with count 0 and heads nothing
    EXPECT_EQ(run.state->hashes_parents, (std::vector<HashParent>{{0, 0}, {iq, 1}}));
    EXPECT_EQ(run.entries_checked, hashes.size());
}

TEST(HashCompare, ChildBecomingParentSwapRemovesItsOldParent) {
    // First chunk: P1, P2, P3 each take one child at 2 bits. Second chunk: C (child of P1)
    // finds X at 1 bit, leaves P1 and becomes a parent. P1, left without children, is
    // swap-removed: P3 takes its position, and the last child link takes C's.
    const std::uint64_t p1 = 0, c = 0b11, x = 0b111;
    const std::uint64_t p2 = 0xF000, c2 = 0xF000 | 0b11 << 20;
    const std::uint64_t p3 = 0xF00000000, c3 = 0xF00000000 | 0b11ull << 40;
    std::vector<Hash> hashes = {{p1}, {p2}, {c2}, {p3}, {c3}};
    for (const Hash& h : fillers(kHashCompareChunk - hashes.size())) hashes.push_back(h);
    hashes.push_back({c});
    hashes.push_back({x});
    const std::uint32_t ic = kHashCompareChunk, ix = kHashCompareChunk + 1;
    const CompareRun run = compare(hashes, 2);
    ASSERT_TRUE(run.state);
    EXPECT_EQ(run.state->hashes_parents,
              (std::vector<HashParent>{{3, 1}, {1, 1}, {ic, 1}}));
    EXPECT_EQ(run.state->child_links,
              (std::vector<ChildLink>{{4, 3, 2}, {2, 1, 2}, {ix, ic, 1}}));
    EXPECT_EQ(run.groups, (Groups{{3, {{4, 2}}}, {1, {{2, 2}}}, {ic, {{ix, 1}}}}));
}

TEST(HashCompare, StopFlagSetBeforehandGivesNoGroups) {
    const CompareRun run = compare({{0x0}, {0x1}}, 3, /*stop=*/true);
    EXPECT_FALSE(run.state);
    // a query that finds the stop request still counts
    EXPECT_GE(run.entries_checked, 1u);
}

TEST(HashCompare, EveryGroupHasAtLeastTwoImagesOnClusteredInput) {
    std::mt19937_64 rng(3);
    std::vector<Hash> hashes;
    for (const Hash& base : fillers(300)) {
        hashes.push_back(base);
        for (int copies = rng() % 4; copies > 0; --copies)
            hashes.push_back({base.bits ^ (1ull << (rng() % 64)) ^ (1ull << (rng() % 64)),
                              static_cast<std::uint8_t>(1 + rng() % 2)});
    }
    // duplicates of a hash are one key of the map
    std::sort(hashes.begin(), hashes.end(), [](auto& a, auto& b) { return a.bits < b.bits; });
    hashes.erase(std::unique(hashes.begin(), hashes.end(),
                             [](auto& a, auto& b) { return a.bits == b.bits; }),
                 hashes.end());
    std::shuffle(hashes.begin(), hashes.end(), rng);
    const CompareRun run = compare(hashes, 4);
    ASSERT_TRUE(run.state);
    std::vector<int> seen(hashes.size());
    for (const HashGroup& g : run.groups) {
        std::size_t images = hashes[g.head].images;
        ++seen[g.head];
        for (const HashGroupChild& child : g.children) {
            images += hashes[child.hash].images;
            ++seen[child.hash];
            EXPECT_GE(child.distance, 1u);
            EXPECT_LE(child.distance, 4u);
            EXPECT_EQ(child.distance, std::popcount(hashes[g.head].bits ^ hashes[child.hash].bits));
            EXPECT_LT(hashes[child.hash].images, 2) << "a shared hash became a child";
        }
        EXPECT_GE(images, 2u);
    }
    for (int count : seen) EXPECT_LE(count, 1) << "a hash in two groups";
}

// ---- On the search record ---------------------------------------------------------------------

ImagesEntry image(const char* path, std::uint32_t difference = 0) {
    ImagesEntry e;
    e.path = path;
    e.difference = difference;
    return e;
}

SimilarImageSearch search_with(std::uint32_t similarity,
                               std::vector<std::pair<std::uint64_t, std::vector<ImagesEntry>>> map) {
    SimilarImageSearch search(SimilarImageParams(similarity, 8, HashAlgorithm::Gradient,
                                                 ResizeFilter::Lanczos3, false));
    for (auto& [bits, images] : map) {
        for (auto& e : images) {
            e.hash = bytes_of(bits);
            search.entries_by_hash[e.hash].push_back(e);
        }
    }
    return search;
}

std::vector<std::vector<std::string>> paths_of(const ImageGroups& groups) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        out.emplace_back();
        for (const auto& e : g) out.back().push_back(e.path.string() + "@" + std::to_string(e.difference));
    }
    return out;
}

using Paths = std::vector<std::vector<std::string>>;

struct Channel {
    std::pair<ProgressSender, ProgressReceiver> ends = pel_platform::make_channel<ProgressRecord>();
    std::optional<ProgressSender> sender{ends.first};
    std::vector<ProgressRecord> received() {
        std::vector<ProgressRecord> out;
        while (auto r = ends.second.try_recv()) out.push_back(*r);
        return out;
    }
};

TEST(GroupSimilarHashes, SimilarityZeroGroupsIdenticalHashesInMapOrder) {
    auto search = search_with(0, {{0x10, {image("a", 2), image("b")}},
                                  {0x11, {image("lone")}},
                                  {0x30, {image("c"), image("d"), image("e")}}});
    Channel channel;
    std::atomic<bool> stop{true};  // never read on this road
    const auto groups = group_similar_hashes(search, stop, channel.sender);
    ASSERT_TRUE(groups);
    EXPECT_EQ(paths_of(*groups), (Paths{{"a@2", "b@0"}, {"c@0", "d@0", "e@0"}}));
    EXPECT_TRUE(search.entries_by_hash.empty());
    EXPECT_TRUE(channel.received().empty()) << "no comparison stage at similarity 0";
}

TEST(GroupSimilarHashes, EmptyMapGivesNoGroupsAndNoStage) {
    auto search = search_with(5, {});
    Channel channel;
    std::atomic<bool> stop{false};
    const auto groups = group_similar_hashes(search, stop, channel.sender);
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->empty());
    EXPECT_TRUE(channel.received().empty());
}

TEST(GroupSimilarHashes, ChildImagesCarryTheirDistanceParentsKeepTheirs) {
    // A and B 3 bits apart; A's images keep the difference they came with
    auto search = search_with(5, {{0x100, {image("a1", 7), image("a2")}},
                                  {0x107, {image("b1", 9), image("b2")}},
                                  {0xFF000, {image("far")}}});
    Channel channel;
    std::atomic<bool> stop{false};
    const auto groups = group_similar_hashes(search, stop, channel.sender);
    ASSERT_TRUE(groups);
    // both are shared, so neither can be the other's child: two groups
    EXPECT_EQ(paths_of(*groups), (Paths{{"a1@7", "a2@0"}, {"b1@9", "b2@0"}}));

    auto single = search_with(5, {{0x100, {image("a1", 7), image("a2")}},
                                  {0x107, {image("b1", 9)}}});
    const auto one = group_similar_hashes(single, stop, channel.sender);
    EXPECT_EQ(paths_of(*one), (Paths{{"a1@7", "a2@0", "b1@3"}}));
    EXPECT_EQ(single.hash_tree.size(), 2u);

    const auto records = channel.received();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().stage, ScanStage::SimilarImagesComparingHashes);
    EXPECT_EQ(records.front().current_stage_idx, 2);
    EXPECT_EQ(records.front().max_stage_idx, 2);
}

TEST(GroupSimilarHashes, StopGivesNothingAndReleasesTheMap) {
    auto search = search_with(5, {{0x100, {image("a")}}, {0x107, {image("b")}}});
    std::atomic<bool> stop{true};
    EXPECT_FALSE(group_similar_hashes(search, stop, std::nullopt));
    EXPECT_TRUE(search.entries_by_hash.empty());
}

TEST(GroupSimilarHashes, ReferenceFoldersQueryOnlyTheirOwnHashes) {
    // R (in the reference folder) is 1 bit from O1 and O2, which are 2 bits apart. Only R is
    // searched, so the outside hashes never group with each other.
    auto search = search_with(3, {{0b010, {image("/lib/o1")}},
                                  {0b011, {image("/ref/r")}},
                                  {0b001, {image("/lib/o2")}},
                                  {0xF00, {image("/lib/x"), image("/ref/x")}}});
    search.use_reference_folders = true;
    search.paths.reference_folders = {"/ref"};
    std::atomic<bool> stop{false};
    const auto groups = group_similar_hashes(search, stop, std::nullopt);
    ASSERT_TRUE(groups);
    // the tree holds the hashes with an image outside: o1, o2 and the shared one
    EXPECT_EQ(search.hash_tree.size(), 3u);
    EXPECT_EQ(paths_of(*groups), (Paths{{"/ref/r@0", "/lib/o1@1", "/lib/o2@1"},
                                        {"/lib/x@0", "/ref/x@0"}}));
}

}  // namespace
}  // namespace quillet_core
