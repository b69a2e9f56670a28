// Perceptual hashes of one length, and a BK-tree over their Hamming distance.
//
// A hash is kept as zero-padded 64-bit words, so that a distance is a word-wise XOR and a
// population count; the padding is zero in every hash and never adds to a distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillet_core {

// The number of differing bits of two hashes of equal length; unequal lengths are an
// internal error that ends the process.
std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Hashes of one byte length, stored back to back as padded words and addressed by index.
class PackedHashes {
public:
    // The length is fixed by the first hash pushed (or by reset).
    void reset(std::size_t byte_length);
    // Appends a hash and gives its index; a hash of another length is an internal error.
    std::uint32_t push(std::span<const std::uint8_t> hash);

    std::size_t size() const { return words_per_hash_ == 0 ? 0 : words_.size() / words_per_hash_; }
    bool empty() const { return words_.empty(); }
    std::size_t byte_length() const { return byte_length_; }
    std::size_t words_per_hash() const { return words_per_hash_; }
    std::span<const std::uint64_t> operator[](std::size_t index) const {
        return {words_.data() + index * words_per_hash_, words_per_hash_};
    }
    void clear();

private:
    std::vector<std::uint64_t> words_;
    std::size_t byte_length_ = 0;
    std::size_t words_per_hash_ = 0;
};

// One hash found by a search: its distance to the query and the id it was added with.
struct BkMatch {
    std::uint32_t distance;
    std::uint32_t id;
    bool operator==(const BkMatch&) const = default;
};

// A BK-tree: every child hangs under its parent by its distance to it, so that a search for
// the hashes within k of a query at distance d of a node needs only the children whose edge
// lies in [d - k, d + k]. Searches may run on many threads at once while nothing is added.
class BkTree {
public:
    // Adds a hash under an id of the caller's. A hash at distance 0 from one already stored
    // is not added again (false).
    bool add(std::span<const std::uint8_t> hash, std::uint32_t id);

    // Appends to `out` every stored hash within `tolerance` (inclusive) of the query.
    // With `accept_below`, a hash of id i is reported only when its distance is at least 1
    // and below accept_below[i]: the caller's filter applied during the walk, so that
    // matches it would drop are never stored.
    void find_within(std::span<const std::uint8_t> query, std::uint32_t tolerance,
                     std::vector<BkMatch>& out, const std::uint32_t* accept_below = nullptr) const;
    // The same for a query given as padded words of this tree's hash length.
    void find_within_words(std::span<const std::uint64_t> query, std::uint32_t tolerance,
                           std::vector<BkMatch>& out,
                           const std::uint32_t* accept_below = nullptr) const;

    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    std::size_t byte_length() const { return hashes_.byte_length(); }
    void clear();

private:
    struct Child {
        std::uint32_t edge;
        std::uint32_t node;
    };
    struct Node {
        std::uint32_t id;
        std::vector<Child> children;  // sorted by edge, one child per edge
    };

    std::vector<Node> nodes_;
    PackedHashes hashes_;  // by node index
};

}  // namespace quillet_core
