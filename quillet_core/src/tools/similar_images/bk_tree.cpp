/*
 * Computes Hamming distances between byte hashes and keeps the hashes in a BK-tree whose nodes
 * share one PackedHashes store, where node n's hash is hash n. add starts at root node 0 and
 * follows the child whose edge equals the distance. Where no such child exists, it hangs the hash
 * there as a new child. find_within packs a query and, like find_within_words, hands it to walk,
 * which visits only the children whose edges can hold a match. Any mismatch of hash lengths ends
 * the process through unequal_lengths.
 */
#include "quillet_core/src/tools/similar_images/bk_tree.h"

#include "platform/fatal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quillet_core {
namespace {

// Names this source in the fatal message for unequal lengths.
constexpr const char* kTarget = "quillet_core::tools::similar_images::bk_tree";

// Reports both lengths in bytes and never returns, so callers go on as if the lengths matched.
[[noreturn]] void unequal_lengths(std::size_t a, std::size_t b) {
    pel_platform::fatal("hashes of unequal length compared: " + std::to_string(a) + " and " +
                            std::to_string(b) + " bytes",
                        kTarget);
}

// Each word pair adds the bits set in its XOR; the zero padding of both hashes adds nothing. For
// example, words 0b1010 and 0b0110 differ in 2 bits.
inline std::uint32_t word_distance(const std::uint64_t* a, const std::uint64_t* b,
                                   std::size_t words) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < words; ++i)
        bits += static_cast<std::uint32_t>(__builtin_popcountll(a[i] ^ b[i]));
    return bits;
}

// Zeroes every word first, so the bytes past the hash's end in the last word stay zero; the hash
// must fit in `words` words. A 10-byte hash in 2 words fills bytes 0 to 9 and leaves bytes 10 to
// 15 zero.
void pack(std::span<const std::uint8_t> hash, std::uint64_t* out, std::size_t words) {
    std::memset(out, 0, words * sizeof(std::uint64_t));
    if (!hash.empty()) std::memcpy(out, hash.data(), hash.size());
}

// The tree walk, compiled once with the processor's population-count instruction and once
// without; the loader picks the variant once per process.
template <class Node>
__attribute__((target_clones("popcnt", "default")))
void walk(const std::vector<Node>& nodes, const std::uint64_t* hashes, std::size_t words,
          const std::uint64_t* query, std::uint32_t tolerance, std::vector<BkMatch>& out,
          const std::uint32_t* accept_below) {
    // One stack per thread, kept between calls so repeated searches reuse its memory while
    // searches on other threads never touch it; the walk starts at the root, node 0.
    thread_local std::vector<std::uint32_t> stack;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        // A single-word hash skips the loop in word_distance.
        const std::uint32_t d = words == 1
                                    ? static_cast<std::uint32_t>(
                                          __builtin_popcountll(hashes[node] ^ query[0]))
                                    : word_distance(hashes + node * words, query, words);
        if (d <= tolerance) {
            const std::uint32_t id = nodes[node].id;
            // Without a filter every node within tolerance is reported; with one, a stored hash
            // equal to the query (distance 0) is dropped, and the per-id threshold decides the
            // rest.
            if (accept_below == nullptr || (d != 0 && d < accept_below[id]))
                out.push_back({d, id});
        }
        // lo is clamped at 0 so that d - tolerance cannot underflow, and hi is 64-bit so that d +
        // tolerance cannot wrap. For d 5 and tolerance 2, the edges 3 to 7 are visited.
        const std::uint32_t lo = d > tolerance ? d - tolerance : 0;
        const std::uint64_t hi = std::uint64_t{d} + tolerance;
        const auto& children = nodes[node].children;
        // Children are sorted by edge, so the scan starts at the first edge not below lo and stops
        // at the first edge above hi.
        auto it = std::lower_bound(children.begin(), children.end(), lo,
                                   [](const auto& c, std::uint32_t e) { return c.edge < e; });
        for (; it != children.end() && it->edge <= hi; ++it) stack.push_back(it->node);
    }
}

}  // namespace

// Compares eight bytes at a time, read through memcpy so no alignment is needed, then the
// remaining bytes one by one. Byte order does not matter, because only the count of differing bits
// does. A 10-byte hash takes one 8-byte step and two single-byte steps.
std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) unequal_lengths(a.size(), b.size());
    std::uint32_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        bits += static_cast<std::uint32_t>(__builtin_popcountll(x ^ y));
    }
    for (; i < a.size(); ++i)
        bits += static_cast<std::uint32_t>(__builtin_popcount(unsigned{a[i]} ^ unsigned{b[i]}));
    return bits;
}

// Drops the stored hashes. words_per_hash_ is at least 1, so a zero-length hash still takes one
// word and size() never divides by zero; 8 bytes need 1 word, 9 bytes need 2.
void PackedHashes::reset(std::size_t byte_length) {
    words_.clear();
    byte_length_ = byte_length;
    words_per_hash_ = std::max<std::size_t>(1, (byte_length + 7) / 8);
}

std::uint32_t PackedHashes::push(std::span<const std::uint8_t> hash) {
    // words_per_hash_ is 0 only before any reset or after clear, so in that state the first hash
    // pushed fixes the length.
    if (words_per_hash_ == 0) reset(hash.size());
    if (hash.size() != byte_length_) unequal_lengths(hash.size(), byte_length_);
    // The new index is the count before appending; resize zero-fills the new words, then pack
    // writes the hash into them.
    const std::size_t index = size();
    words_.resize(words_.size() + words_per_hash_);
    pack(hash, words_.data() + index * words_per_hash_, words_per_hash_);
    return static_cast<std::uint32_t>(index);
}

void PackedHashes::clear() {
    words_.clear();
    // Also frees the capacity and sets words_per_hash_ back to 0, so the next push fixes a new
    // length.
    words_.shrink_to_fit();
    byte_length_ = 0;
    words_per_hash_ = 0;
}

bool BkTree::add(std::span<const std::uint8_t> hash, std::uint32_t id) {
    // The first hash becomes root node 0 and fixes the tree's hash length; node and hash indexes
    // stay equal because both vectors always grow together.
    if (nodes_.empty()) {
        hashes_.reset(hash.size());
        hashes_.push(hash);
        nodes_.push_back({id, {}});
        return true;
    }
    if (hash.size() != hashes_.byte_length()) unequal_lengths(hash.size(), hashes_.byte_length());
    const std::size_t words = hashes_.words_per_hash();
    // The packed copy is compared word by word with each stored node along the path.
    std::vector<std::uint64_t> packed(words);
    pack(hash, packed.data(), words);
    std::uint32_t node = 0;
    for (;;) {
        const std::uint32_t d = word_distance(hashes_[node].data(), packed.data(), words);
        // The same hash is already stored, so this id is not recorded.
        if (d == 0) return false;
        auto& children = nodes_[node].children;
        auto it = std::lower_bound(children.begin(), children.end(), d,
                                   [](const Child& c, std::uint32_t e) { return c.edge < e; });
        // A child already hangs at this distance, so the hash descends into it; each node keeps at
        // most one child per edge.
        if (it != children.end() && it->edge == d) {
            node = it->node;
            continue;
        }
        // No child at this distance: the new node is inserted at the position lower_bound found,
        // which keeps children sorted by edge for walk's range scan.
        const auto fresh = static_cast<std::uint32_t>(nodes_.size());
        children.insert(it, Child{d, fresh});
        hashes_.push(hash);
        nodes_.push_back({id, {}});
        return true;
    }
}

void BkTree::find_within(std::span<const std::uint8_t> query, std::uint32_t tolerance,
                         std::vector<BkMatch>& out, const std::uint32_t* accept_below) const {
    // An empty tree finds nothing, whatever the query's length.
    if (nodes_.empty()) return;
    if (query.size() != hashes_.byte_length()) unequal_lengths(query.size(), hashes_.byte_length());
    std::vector<std::uint64_t> packed(hashes_.words_per_hash());
    pack(query, packed.data(), packed.size());
    find_within_words(packed, tolerance, out, accept_below);
}

void BkTree::find_within_words(std::span<const std::uint64_t> query, std::uint32_t tolerance,
                               std::vector<BkMatch>& out,
                               const std::uint32_t* accept_below) const {
    if (nodes_.empty()) return;
    // The fatal message gives the query's word count times 8 as its byte length.
    if (query.size() != hashes_.words_per_hash())
        unequal_lengths(query.size() * 8, hashes_.byte_length());
    // hashes_[0].data() is the start of the whole store; walk finds node n's words at offset n *
    // words.
    walk(nodes_, hashes_[0].data(), hashes_.words_per_hash(), query.data(), tolerance, out,
         accept_below);
}

void BkTree::clear() {
    // Assigning an empty vector also frees the node storage, as PackedHashes::clear does for the
    // hashes.
    nodes_ = {};
    hashes_.clear();
}

}  // namespace quillet_core
