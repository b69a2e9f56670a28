/*
 * Tests hamming_distance and BkTree. Distances are checked over byte hashes of equal length,
 * including an odd length with a tail byte. Tree searches are checked against a brute-force scan
 * over clustered random hashes. Further tests cover refused duplicates, the empty tree, the
 * accept_below filter and clear.
 */
#include "quillet_core/src/tools/similar_images/bk_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quillet_core {
namespace {

// Each byte is the low byte of one 64-bit draw.
std::vector<std::uint8_t> random_hash(std::mt19937_64& rng, std::size_t bytes) {
    std::vector<std::uint8_t> h(bytes);
    for (auto& b : h) b = static_cast<std::uint8_t>(rng());
    return h;
}

// A position can be drawn twice and flipped back, so the result differs from the input in at most
// `bits` bits.
std::vector<std::uint8_t> flip_bits(std::vector<std::uint8_t> h, std::mt19937_64& rng, int bits) {
    for (int i = 0; i < bits; ++i) {
        const auto bit = rng() % (h.size() * 8);
        // Bit 19, for example, is bit 3 of byte 2.
        h[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return h;
}

TEST(HammingDistance, CountsDifferingBitsInWordsAndTailBytes) {
    struct Case {
        std::vector<std::uint8_t> a, b;
        std::uint32_t expected;
    };
    // Worked counts: 0x0F has four set bits and 0x80 one, giving 5. One full word plus the tail
    // byte gives 8 + 1 = 9. Since 0xAA ^ 0x55 = 0xFF, 32 bytes give 256.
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
        // Each case also runs with the arguments swapped, so the count must not depend on order.
        EXPECT_EQ(hamming_distance(c.b, c.a), c.expected);
    }
}

TEST(HammingDistanceDeathTest, UnequalLengthsEndTheProcess) {
    const std::vector<std::uint8_t> a(8), b(9);
    // The death test matches the text "unequal length" in what the dying process writes.
    EXPECT_DEATH((void)hamming_distance(a, b), "unequal length");
}

TEST(BkTree, AddRefusesAHashAlreadyStored) {
    BkTree tree;
    const std::vector<std::uint8_t> h = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(tree.add(h, 0));
    // The refused add leaves id 0 as the only record, so the search below finds id 0 at distance
    // 0.
    EXPECT_FALSE(tree.add(h, 1));
    EXPECT_EQ(tree.size(), 1u);
    std::vector<BkMatch> out;
    tree.find_within(h, 0, out);
    EXPECT_EQ(out, (std::vector<BkMatch>{{0, 0}}));
}

TEST(BkTree, EmptyTreeFindsNothing) {
    BkTree tree;
    std::vector<BkMatch> out;
    // A tolerance of 64 covers every bit of an 8-byte hash, so anything stored would be found.
    tree.find_within(std::vector<std::uint8_t>(8), 64, out);
    EXPECT_TRUE(out.empty());
}

// The tree must report exactly what a comparison with every stored hash reports, for the hash
// lengths of the search (8 and 32 bytes) and an odd one, at small and large tolerances.
TEST(BkTree, FindsExactlyWhatABruteForceScanFinds) {
    // The fixed seed makes every run draw the same hashes.
    std::mt19937_64 rng(7);
    for (const std::size_t bytes : {8u, 9u, 32u}) {
        BkTree tree;
        std::vector<std::vector<std::uint8_t>> stored;
        while (stored.size() < 1500) {
            // clusters of near copies beside unrelated hashes
            auto h = stored.empty() || rng() % 2 ? random_hash(rng, bytes)
                                                 : flip_bits(stored[rng() % stored.size()], rng, 1 + rng() % 4);
            // Ids equal the index in `stored`, so the brute-force scan below builds the same ids.
            // A duplicate the tree refuses is not stored and is drawn again.
            if (tree.add(h, static_cast<std::uint32_t>(stored.size()))) stored.push_back(h);
        }
        for (const std::uint32_t tolerance : {0u, 1u, 3u, 12u, 40u}) {
            for (int q = 0; q < 40; ++q) {
                // Odd queries are stored hashes and so must find themselves at distance 0. Even
                // queries are fresh random hashes.
                const auto query = q % 2 ? stored[rng() % stored.size()] : random_hash(rng, bytes);
                std::vector<BkMatch> expected;
                for (std::uint32_t i = 0; i < stored.size(); ++i) {
                    const auto d = hamming_distance(query, stored[i]);
                    if (d <= tolerance) expected.push_back({d, i});
                }
                std::vector<BkMatch> got;
                tree.find_within(query, tolerance, got);
                auto by_id = [](const BkMatch& a, const BkMatch& b) { return a.id < b.id; };
                // Only the set of matches is compared, not the tree's order. The expected list is
                // already in id order.
                std::sort(got.begin(), got.end(), by_id);
                ASSERT_EQ(got, expected) << bytes << " bytes, tolerance " << tolerance;
            }
        }
    }
}

TEST(BkTree, AcceptBelowFiltersDuringTheWalk) {
    BkTree tree;
    const std::vector<std::vector<std::uint8_t>> hashes = {
        {0, 0, 0, 0, 0, 0, 0, 0x00},  // the query itself: distance 0 is never reported
        {0, 0, 0, 0, 0, 0, 0, 0x01},  // distance 1, accepted below 2
        {0, 0, 0, 0, 0, 0, 0, 0x03},  // distance 2, accepted below 2: no
        {0, 0, 0, 0, 0, 0, 0, 0x07},  // distance 3, accepted below 0: never
    };
    for (std::uint32_t i = 0; i < hashes.size(); ++i) ASSERT_TRUE(tree.add(hashes[i], i));
    // Indexed by id. A match is reported only when its distance is below its id's value; distance
    // 0 is never reported.
    const std::uint32_t accept_below[] = {100, 2, 2, 0};
    std::vector<BkMatch> out;
    // A tolerance of 5 covers all four hashes, so only accept_below removes any of them.
    tree.find_within(hashes[0], 5, out, accept_below);
    EXPECT_EQ(out, (std::vector<BkMatch>{{1, 1}}));
}

TEST(BkTree, ClearEmptiesAndAllowsAnotherLength) {
    BkTree tree;
    ASSERT_TRUE(tree.add(std::vector<std::uint8_t>(8, 1), 0));
    tree.clear();
    EXPECT_TRUE(tree.empty());
    // After clear, the next add sets the byte length again, here 32 instead of 8.
    ASSERT_TRUE(tree.add(std::vector<std::uint8_t>(32, 1), 0));
    EXPECT_EQ(tree.byte_length(), 32u);
}

}  // namespace
}  // namespace quillet_core
