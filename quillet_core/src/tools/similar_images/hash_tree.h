// Perceptual hashes of one length, and the search record's hash index (its `hash_tree`): every
// stored hash within a Hamming distance of a query.
//
// A hash is kept as zero-padded 64-bit words, so that a distance is a word-wise XOR and a
// population count; the padding is zero in every hash and never adds to a distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    std::size_t memory_bytes() const { return words_.capacity() * sizeof(std::uint64_t); }
    void clear();

private:
    std::vector<std::uint64_t> words_;
    std::size_t byte_length_ = 0;
    std::size_t words_per_hash_ = 0;
};

// One hash found by a search: its distance to the query and the id it was added with.
struct HashMatch {
    std::uint32_t distance;
    std::uint32_t id;
    bool operator==(const HashMatch&) const = default;
};

// How the searches at one tolerance find their hashes.
enum class HashSearchLayout {
    // Bit ranges looked up in tables: a hash within k of the query is, on at least one of
    // several disjoint bit ranges, within that range's own small radius of the query (the
    // radii plus one add up to k + 1), so only the table entries near the query's range bits
    // are compared in full.
    Ranges,
    // Every stored hash compared in turn: the plain form, and the faster one where ranges
    // would be too narrow to be selective.
    Scan,
};

// The search record's `hash_tree`. Its two operations are those of a BK-tree over the Hamming
// distance (add; every hash within a distance); inside, disjoint bit ranges looked up in tables
// replace the tree walk, which on photo hashes visits a large share of the tree for every query.
// Searches report every match once, in the order in which the hashes were added, whatever the
// layout; they may run on many threads at once while nothing is added. The lookup tables for a
// tolerance are built by the first search at that tolerance (or by prepare) and dropped by add.
class HashIndex {
public:
    HashIndex();
    ~HashIndex();
    HashIndex(const HashIndex& other);
    HashIndex(HashIndex&& other) noexcept;
    HashIndex& operator=(const HashIndex& other);
    HashIndex& operator=(HashIndex&& other) noexcept;

    // Adds a hash under an id of the caller's. A hash at distance 0 from one already stored
    // is not added again (false).
    bool add(std::span<const std::uint8_t> hash, std::uint32_t id);

    // Appends to `out` every stored hash within `tolerance` (inclusive) of the query.
    // With `accept_below`, a hash of id i is reported only when its distance is at least 1
    // and below accept_below[i]: the caller's filter applied during the search, so that
    // matches it would drop are never stored.
    void find_within(std::span<const std::uint8_t> query, std::uint32_t tolerance,
                     std::vector<HashMatch>& out, const std::uint32_t* accept_below = nullptr) const;
    // The same for a query given as padded words of this index's hash length.
    void find_within_words(std::span<const std::uint64_t> query, std::uint32_t tolerance,
                           std::vector<HashMatch>& out,
                           const std::uint32_t* accept_below = nullptr) const;

    // Builds the tables for a tolerance now rather than in the first search.
    void prepare(std::uint32_t tolerance) const;
    // Fixes the layout of a tolerance instead of the estimated fastest (tests, benchmarks).
    void use_layout(std::uint32_t tolerance, HashSearchLayout layout);
    // The layout that the searches at a tolerance use (building its tables if needed).
    HashSearchLayout layout_for(std::uint32_t tolerance) const;
    // Bytes held by the stored hashes, the duplicate check and every table built so far.
    std::size_t memory_bytes() const;

    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    std::size_t byte_length() const { return hashes_.byte_length(); }
    void clear();

    struct Plan;
    struct Plans;

private:
    PackedHashes hashes_;               // by insertion index
    std::vector<std::uint32_t> ids_;    // the caller's id of each insertion index
    std::vector<std::uint32_t> slots_;  // open addressing over the hashes: insertion index + 1
    std::unique_ptr<Plans> plans_;      // tables by tolerance, built on demand
};

}  // namespace quillet_core
