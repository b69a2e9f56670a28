/*
 * Tests `hamming_distance` and `HashIndex`, a store of equal-length byte hashes that answers
 * "every stored hash within a given number of differing bits". Hashes come from a seeded
 * `mt19937_64`, so each run sees the same data. The helpers `random_hash`, `flip_bits`,
 * `clustered` and `tree_of` build sets of unrelated hashes mixed with near copies, and trees whose
 * ids are the insertion positions. Most tests check `find_within` against a brute-force scan, or
 * the Ranges layout against the Scan layout, match for match and in order, with and without a
 * per-id `accept_below` filter. Others cover refusal of duplicates, `clear`, copies and moves,
 * searches from many threads on one const tree, and grouping through `compare_hash_indices`.
 */
#include "quillet_core/src/tools/similar_images/hash_tree.h"

#include "quillet_core/src/tools/similar_images/grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace quillet_core {
namespace {

// Each byte takes the low 8 bits of one generator draw, so one seed always gives the same hash
// sequence.
std::vector<std::uint8_t> random_hash(std::mt19937_64& rng, std::size_t bytes) {
    std::vector<std::uint8_t> h(bytes);
    for (auto& b : h) b = static_cast<std::uint8_t>(rng());
    return h;
}

// Takes the hash by value, so the caller's copy stays as it was. Positions are drawn independently
// and may repeat, and two flips of one bit cancel. For example, 3 flips with one repeated position
// leave a distance of 1, so `bits` is only an upper bound on the distance.
std::vector<std::uint8_t> flip_bits(std::vector<std::uint8_t> h, std::mt19937_64& rng, int bits) {
    for (int i = 0; i < bits; ++i) {
        // `bit` ranges over 0 to size*8-1; `bit / 8` picks the byte and `bit % 8` the bit inside
        // it, so bit 13 toggles 0x20 in byte 1.
        const auto bit = rng() % (h.size() * 8);
        h[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return h;
}

TEST(HammingDistance, CountsDifferingBitsInWordsAndTailBytes) {
    struct Case {
        std::vector<std::uint8_t> a, b;
        std::uint32_t expected;
    };
    // Worked sums: 0x0F gives 4 bits and 0x80 gives 1, so 5 within one 8-byte word. The nine-byte
    // case gives 8 bits in the word plus 1 in the tail byte. 0xAA against 0x55 differs in every
    // bit, so 32*8 = 256.
    const std::vector<Case> cases = {
        {{}, {}, 0},
        {{0x00}, {0xFF}, 8},
        {{0x0F, 0x00, 0, 0, 0, 0, 0, 0x80}, {0x00, 0x00, 0, 0, 0, 0, 0, 0x00}, 5},
        // nine bytes: one whole word and a tail byte
        {{0, 0, 0, 0, 0, 0, 0, 0, 0x01}, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x00}, 9},
        {std::vector<std::uint8_t>(32, 0xAA), std::vector<std::uint8_t>(32, 0x55), 256},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hamming_distance(c.a, c.b), c.expected);
        // The reversed call checks that the distance is symmetric.
        EXPECT_EQ(hamming_distance(c.b, c.a), c.expected);
    }
}

TEST(HammingDistanceDeathTest, UnequalLengthsEndTheProcess) {
    const std::vector<std::uint8_t> a(8), b(9);
    // The test expects the process to die with "unequal length" in its output, rather than return
    // any distance.
    EXPECT_DEATH((void)hamming_distance(a, b), "unequal length");
}

TEST(HashTree, AddRefusesAHashAlreadyStored) {
    HashIndex tree;
    const std::vector<std::uint8_t> h = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(tree.add(h, 0));
    // The same bytes under another id are refused, and the size stays 1; the search below shows
    // that the first id, 0, is the one kept.
    EXPECT_FALSE(tree.add(h, 1));
    EXPECT_EQ(tree.size(), 1u);
    std::vector<HashMatch> out;
    tree.find_within(h, 0, out);
    // `HashMatch` is {distance, id}, the same order that the brute-force loop below builds.
    EXPECT_EQ(out, (std::vector<HashMatch>{{0, 0}}));
}

TEST(HashTree, EmptyTreeFindsNothing) {
    HashIndex tree;
    std::vector<HashMatch> out;
    // Tolerance 64 covers every bit of an 8-byte hash, so only the empty tree explains an empty
    // result.
    tree.find_within(std::vector<std::uint8_t>(8), 64, out);
    EXPECT_TRUE(out.empty());
}

// The tree must report exactly what a comparison with every stored hash reports, for the hash
// lengths of the search (8 and 32 bytes) and an odd one, at small and large tolerances.
TEST(HashTree, FindsExactlyWhatABruteForceScanFinds) {
    std::mt19937_64 rng(7);
    // Nine bytes means one whole 64-bit word plus a tail byte, so the tail handling is searched as
    // well.
    for (const std::size_t bytes : {8u, 9u, 32u}) {
        HashIndex tree;
        std::vector<std::vector<std::uint8_t>> stored;
        // Only hashes that `add` accepts go into `stored`: flips that cancel can recreate an
        // earlier hash. This keeps the id passed to `add` equal to the index in `stored`.
        while (stored.size() < 1500) {
            // clusters of near copies beside unrelated hashes
            auto h = stored.empty() || rng() % 2 ? random_hash(rng, bytes)
                                                 : flip_bits(stored[rng() % stored.size()], rng, 1 + rng() % 4);
            if (tree.add(h, static_cast<std::uint32_t>(stored.size()))) stored.push_back(h);
        }
        for (const std::uint32_t tolerance : {0u, 1u, 3u, 12u, 40u}) {
            for (int q = 0; q < 40; ++q) {
                // Odd `q` queries a stored hash, which guarantees at least a distance-0 match.
                // Even `q` queries a fresh random hash, which at small tolerances usually finds
                // nothing.
                const auto query = q % 2 ? stored[rng() % stored.size()] : random_hash(rng, bytes);
                std::vector<HashMatch> expected;
                for (std::uint32_t i = 0; i < stored.size(); ++i) {
                    const auto d = hamming_distance(query, stored[i]);
                    // The tolerance is inclusive: d equal to the tolerance is a match.
                    if (d <= tolerance) expected.push_back({d, i});
                }
                // in the order of insertion, here the order of ids
                std::vector<HashMatch> got;
                tree.find_within(query, tolerance, got);
                // ASSERT stops at the first mismatch, and the message names the length and the
                // tolerance.
                ASSERT_EQ(got, expected) << bytes << " bytes, tolerance " << tolerance;
            }
        }
    }
}

// Together with the comments on the hashes, the expected result shows the filter's rule: a match
// with id i and distance d is kept only when 0 < d < accept_below[i].
TEST(HashTree, AcceptBelowFiltersDuringTheWalk) {
    HashIndex tree;
    const std::vector<std::vector<std::uint8_t>> hashes = {
        {0, 0, 0, 0, 0, 0, 0, 0x00},  // the query itself: distance 0 is never reported
        {0, 0, 0, 0, 0, 0, 0, 0x01},  // distance 1, accepted below 2
        {0, 0, 0, 0, 0, 0, 0, 0x03},  // distance 2, accepted below 2: no
        {0, 0, 0, 0, 0, 0, 0, 0x07},  // distance 3, accepted below 0: never
    };
    for (std::uint32_t i = 0; i < hashes.size(); ++i) ASSERT_TRUE(tree.add(hashes[i], i));
    const std::uint32_t accept_below[] = {100, 2, 2, 0};
    std::vector<HashMatch> out;
    // Tolerance 5 admits all four hashes by distance, so the filter alone cuts the result down to
    // {1, 1}.
    tree.find_within(hashes[0], 5, out, accept_below);
    EXPECT_EQ(out, (std::vector<HashMatch>{{1, 1}}));
}

// After `clear`, an add of another length succeeds, and `byte_length` follows the new hashes: 8
// bytes first, then 32.
TEST(HashTree, ClearEmptiesAndAllowsAnotherLength) {
    HashIndex tree;
    ASSERT_TRUE(tree.add(std::vector<std::uint8_t>(8, 1), 0));
    tree.clear();
    EXPECT_TRUE(tree.empty());
    ASSERT_TRUE(tree.add(std::vector<std::uint8_t>(32, 1), 0));
    EXPECT_EQ(tree.byte_length(), 32u);
}

// Clusters of near copies beside unrelated hashes; every hash distinct.
std::vector<std::vector<std::uint8_t>> clustered(std::mt19937_64& rng, std::size_t bytes,
                                                 std::size_t count) {
    std::vector<std::vector<std::uint8_t>> out;
    // This index serves only to detect duplicates, so every id is 0; only the return value of
    // `add` matters.
    HashIndex seen;
    while (out.size() < count) {
        // As in the brute-force test, but with 1 to 6 flips, so clusters spread a little wider.
        auto h = out.empty() || rng() % 2 ? random_hash(rng, bytes)
                                          : flip_bits(out[rng() % out.size()], rng, 1 + rng() % 6);
        if (seen.add(h, 0)) out.push_back(h);
    }
    return out;
}

HashIndex tree_of(const std::vector<std::vector<std::uint8_t>>& hashes) {
    HashIndex tree;
    // An EXPECT failure here means the input held a duplicate. Ids are indices into `hashes`, so a
    // match's id addresses its hash.
    for (std::uint32_t i = 0; i < hashes.size(); ++i) EXPECT_TRUE(tree.add(hashes[i], i));
    return tree;
}

// The range tables must report what the plain scan reports, match for match and in the same
// order, with and without the caller's filter: narrow ranges addressed by their bits, wide
// ones sharing buckets, ranges across word boundaries (9 bytes) and long hashes.
TEST(HashTreeLayouts, RangeTablesFindWhatTheScanFinds) {
    struct Case {
        std::size_t bytes, count;
        std::vector<std::uint32_t> tolerances;
    };
    // Counts range from 8 to 20000 hashes, and tolerances from 1 to 30, at 8, 9 and 32 bytes.
    const std::vector<Case> cases = {
        {8, 3000, {1, 2, 3, 5, 8, 12}},
        {8, 300, {3, 12}},
        {8, 20000, {12, 20}},
        {9, 2000, {1, 3, 7, 12}},
        {32, 2000, {1, 3, 12, 30}},
        // a few hashes: a handful of buckets, each shared by many range keys
        {8, 8, {1, 3, 6}},
        {9, 8, {2, 5}},
        {32, 8, {3, 12}},
    };
    std::mt19937_64 rng(11);
    for (const Case& c : cases) {
        const auto hashes = clustered(rng, c.bytes, c.count);
        HashIndex ranges = tree_of(hashes);
        // `scan` is a copy of `ranges` with the same hashes and ids, so the two differ only in the
        // layout forced for each tolerance.
        HashIndex scan = ranges;
        std::vector<std::uint32_t> accept_below(hashes.size());
        // Values 0 to 7 per id. Under the rule shown above, ids given 0 or 1 never match, and the
        // others keep only matches closer than their value.
        for (auto& a : accept_below) a = static_cast<std::uint32_t>(rng() % 8);
        for (const std::uint32_t t : c.tolerances) {
            ranges.use_layout(t, HashSearchLayout::Ranges);
            scan.use_layout(t, HashSearchLayout::Scan);
            // Confirms that each listed tolerance really took the Ranges layout, unlike tolerance
            // 70 below.
            ASSERT_EQ(ranges.layout_for(t), HashSearchLayout::Ranges) << c.bytes << " bytes, " << t;
        }
        for (int q = 0; q < 300; ++q) {
            // Two queries in three are near copies with 0 to 3 flips (0 flips is an exact stored
            // hash); the third is random.
            const auto query = q % 3 ? flip_bits(hashes[rng() % hashes.size()], rng, rng() % 4)
                                     : random_hash(rng, c.bytes);
            // the tolerances in turn, so that each search picks its own tables
            for (const std::uint32_t t : c.tolerances) {
                // A null pointer runs the search without a filter.
                for (const std::uint32_t* filter : {static_cast<const std::uint32_t*>(nullptr),
                                                    static_cast<const std::uint32_t*>(accept_below.data())}) {
                    std::vector<HashMatch> fast, plain;
                    ranges.find_within(query, t, fast, filter);
                    scan.find_within(query, t, plain, filter);
                    ASSERT_EQ(fast, plain) << c.bytes << " bytes, " << c.count << " hashes, tolerance "
                                           << t << (filter ? ", filtered" : "");
                }
            }
        }
    }
}

TEST(HashTreeLayouts, TheSearchesOfAGroupingUseTheRangeTables) {
    std::mt19937_64 rng(5);
    // No `use_layout` call here: the assertions below check the tree's own choice for 20000 hashes
    // of 8 bytes.
    const HashIndex tree = tree_of(clustered(rng, 8, 20000));
    EXPECT_EQ(tree.layout_for(3), HashSearchLayout::Ranges);
    // no division of 64 bits works at 64: every hash matches, and the scan is the only way
    EXPECT_EQ(tree.layout_for(64), HashSearchLayout::Scan);
}

TEST(HashTreeLayouts, ToleranceCoveringEveryBitFindsEveryHash) {
    std::mt19937_64 rng(9);
    const auto hashes = clustered(rng, 8, 200);
    HashIndex tree = tree_of(hashes);
    // Asking for Ranges at 70 has no effect on a 64-bit hash: `layout_for` still reports Scan.
    tree.use_layout(70, HashSearchLayout::Ranges);
    EXPECT_EQ(tree.layout_for(70), HashSearchLayout::Scan);
    std::vector<HashMatch> out;
    tree.find_within(hashes[0], 70, out);
    // Every distance between 8-byte hashes is at most 64, which is below 70, so all 200 hashes
    // match the query.
    EXPECT_EQ(out.size(), hashes.size());
}

TEST(HashTreeLayouts, AddAfterASearchIsSeenByTheNextSearch) {
    std::mt19937_64 rng(13);
    auto hashes = clustered(rng, 8, 5000);
    HashIndex tree = tree_of(hashes);
    const auto query = random_hash(rng, 8);
    std::vector<HashMatch> before;
    // This first search at tolerance 3 happens before the add, so the add must reach whatever the
    // search prepared.
    tree.find_within(query, 3, before);
    // Two flips give a distance of at most 2, or 0 if they cancel, so `near` is always within
    // tolerance 3.
    const auto near = flip_bits(query, rng, 2);
    ASSERT_TRUE(tree.add(near, 99999));
    std::vector<HashMatch> after;
    tree.find_within(query, 3, after);
    // Appended last because results follow insertion order and id 99999 is the newest hash.
    before.push_back({hamming_distance(query, near), 99999});
    EXPECT_EQ(after, before);
}

TEST(HashTree, DuplicateCheckHoldsWhileTheTreeGrows) {
    std::mt19937_64 rng(17);
    const auto hashes = clustered(rng, 9, 5000);
    HashIndex tree = tree_of(hashes);
    // Each hash is re-added under another id after the tree has grown to 5000 nine-byte hashes;
    // every one must be refused.
    for (const auto& h : hashes) ASSERT_FALSE(tree.add(h, 1));
    EXPECT_EQ(tree.size(), hashes.size());
}

TEST(HashTree, CopiesSearchAloneAndMovesLeaveAnEmptyTree) {
    std::mt19937_64 rng(19);
    const auto hashes = clustered(rng, 8, 3000);
    HashIndex original = tree_of(hashes);
    std::vector<HashMatch> expected;
    original.find_within(hashes[7], 5, expected);
    // The copy is taken before the move, and both must answer like the original did.
    const HashIndex copy = original;
    HashIndex moved = std::move(original);
    for (const HashIndex* tree : {&copy, static_cast<const HashIndex*>(&moved)}) {
        std::vector<HashMatch> got;
        tree->find_within(hashes[7], 5, got);
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(original.empty());  // a moved-from tree is empty and takes hashes again
    // The moved-from tree accepts a hash that the moved tree also holds, so the two share no
    // storage for duplicate checks.
    EXPECT_TRUE(original.add(hashes[0], 0));
}

// The first searches at a tolerance build its tables while others wait for them.
TEST(HashTree, SearchesOnManyThreadsShareTheTablesBuiltByTheFirst) {
    std::mt19937_64 rng(23);
    const auto hashes = clustered(rng, 8, 20000);
    const HashIndex reference = tree_of(hashes);
    // `tree` is copied before `reference` runs its searches, and only the threads search `tree` at
    // tolerance 4.
    const HashIndex tree = reference;
    std::vector<std::vector<HashMatch>> expected(400);
    for (std::size_t q = 0; q < expected.size(); ++q) reference.find_within(hashes[q], 4, expected[q]);

    std::vector<std::vector<HashMatch>> got(expected.size());
    std::vector<std::thread> threads;
    // Thread t takes queries t, t+8, t+16 and so on, and writes only `got[q]` for its own q, so no
    // result vector is shared between threads.
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Eight threads split the 400 queries.
            for (std::size_t q = t; q < got.size(); q += 8) tree.find_within(hashes[q], 4, got[q]);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(got, expected);
}

// The whole comparison, over several chunks, ends in the same parents and children whichever
// layout the tree searches with.
TEST(HashTreeLayouts, GroupingIsTheSameWithEitherLayout) {
    std::mt19937_64 rng(29);
    for (const std::size_t bytes : {8u, 32u}) {
        const auto hashes = clustered(rng, bytes, 2500);
        PackedHashes packed;
        std::vector<std::uint32_t> to_check;
        std::vector<std::uint8_t> shared;
        for (const auto& h : hashes) {
            // `push` returns the index of the packed hash, and that index is what `to_check`
            // lists.
            to_check.push_back(packed.push(h));
            // About one hash in ten is marked in `shared`, since `rng() % 10 == 0`.
            shared.push_back(rng() % 10 == 0);
        }
        const HashIndex ranges = tree_of(hashes);
        for (const std::uint32_t similarity : {2u, 5u, 12u}) {
            std::vector<HashCompareState> states;
            for (const HashSearchLayout layout : {HashSearchLayout::Ranges, HashSearchLayout::Scan}) {
                // A fresh copy for each layout, so forcing one layout never leaks into the other
                // run.
                HashIndex tree = ranges;
                tree.use_layout(similarity, layout);
                // `stop` is never raised, so each comparison runs to completion.
                std::atomic<bool> stop{false};
                std::atomic<std::uint64_t> checked{0};
                auto state = compare_hash_indices({packed, tree, to_check, shared, similarity}, stop,
                                                  checked);
                // The test requires a state from every run before comparing them.
                ASSERT_TRUE(state);
                states.push_back(std::move(*state));
            }
            EXPECT_EQ(states[0].hashes_parents, states[1].hashes_parents) << bytes << ", " << similarity;
            EXPECT_EQ(states[0].child_links, states[1].child_links) << bytes << ", " << similarity;
            // A non-empty `child_links` shows the two runs agree on actual groups, not on two
            // empty results.
            EXPECT_FALSE(states[0].child_links.empty());
        }
    }
}

}  // namespace
}  // namespace quillet_core
