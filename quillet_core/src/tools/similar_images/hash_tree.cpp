/*
 * Answers which stored hashes lie within a Hamming distance of a query, for a set of equal-length
 * hashes that are each kept once and packed into 64-bit words. HashIndex keeps the hashes in
 * insertion order beside their ids, with an open-addressing table that refuses exact duplicates.
 * For each tolerance it builds a plan on first use: either scan every hash, or split the bits into
 * ranges whose tables are probed with every flip pattern up to that range's radius. A cost model
 * picks between the two, and plans are cached until the next add drops them. Both layouts append
 * matches in insertion order.
 */
#include "quillet_core/src/tools/similar_images/hash_tree.h"

#include "platform/fatal.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace quillet_core {
namespace {

constexpr const char* kTarget = "quillet_core::tools::similar_images::hash_tree";

// Estimated nanoseconds per query step, measured on the grouping benchmark: one table probe,
// one candidate compared in full, one stored word passed by the scan.
constexpr double kProbeCost = 9.0;
constexpr double kCandidateCost = 2.5;
constexpr double kScanWordCost = 0.4;
constexpr double kScanHashCost = 0.2;
// Bounds that keep a layout's tables and probe lists to a sane size.
constexpr std::size_t kMaxRanges = 64;
constexpr double kMaxProbes = 1 << 18;
constexpr std::size_t kPrefetchAhead = 8;

// Ends the program through the platform's fatal handler, naming both lengths in bytes.
[[noreturn]] void unequal_lengths(std::size_t a, std::size_t b) {
    pel_platform::fatal("hashes of unequal length compared: " + std::to_string(a) + " and " +
                            std::to_string(b) + " bytes",
                        kTarget);
}

// Padding bits are zero in both packed hashes, so they add nothing to the count.
inline std::uint32_t word_distance(const std::uint64_t* a, const std::uint64_t* b,
                                   std::size_t words) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < words; ++i)
        bits += static_cast<std::uint32_t>(std::popcount(a[i] ^ b[i]));
    return bits;
}

// Zero-filling first leaves the bytes past the hash's end in its last word at 0, so they never
// count in a distance. An empty hash packs to all zeros.
void pack(std::span<const std::uint8_t> hash, std::uint64_t* out, std::size_t words) {
    std::memset(out, 0, words * sizeof(std::uint64_t));
    if (!hash.empty()) std::memcpy(out, hash.data(), hash.size());
}

// `width` (1 to 64) bits of a padded hash from bit `first` on; bit 8k is the low bit of byte k.
inline std::uint64_t bits_at(const std::uint64_t* words, std::uint32_t first, std::uint32_t width) {
    // Example: first 60, width 10 gives word 0, offset 60. Four bits come from the top of word 0
    // and six from the low end of word 1. The offset != 0 test avoids a shift by 64.
    const std::uint32_t word = first >> 6, offset = first & 63;
    std::uint64_t v = words[word] >> offset;
    if (offset != 0 && offset + width > 64) v |= words[word + 1] << (64 - offset);
    return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
}

// Xor-shifts and multiplies make the low bits, which pick a slot, depend on all input bits.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Folds each word into the running value; the result places a hash in the duplicate table.
std::uint64_t hash_words(const std::uint64_t* words, std::size_t count) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < count; ++i) h = mix(h ^ words[i]);
    return h;
}

// Hashes with at most `radius` of `width` bits set.
double ball_size(std::uint32_t width, std::uint32_t radius) {
    // Sums the binomials C(width, k) for k up to radius, each term derived from the last by
    // (width-k)/(k+1). Width 4, radius 2 gives 1+4+6 = 11, the same count collect_flips produces.
    // Doubles keep wide ranges from overflowing.
    double total = 0, term = 1;
    for (std::uint32_t k = 0; k <= radius && k <= width; ++k) {
        total += term;
        term = term * (width - k) / (k + 1);
    }
    return total;
}

// Appends every mask with up to `left` further bits set, chosen from bit `from` upward. Bits are
// added in increasing order, so each mask appears once. The mask itself comes first, so probe 0 is
// always the unflipped key. Width 3, radius 1 gives 0, 1, 2, 4.
void collect_flips(std::uint32_t width, std::uint32_t from, std::uint32_t left, std::uint64_t mask,
                   std::vector<std::uint64_t>& out) {
    out.push_back(mask);
    if (left == 0) return;
    for (std::uint32_t bit = from; bit < width; ++bit)
        collect_flips(width, bit + 1, left - 1, mask | (std::uint64_t{1} << bit), out);
}

struct RangeSpec {
    std::uint32_t first_bit;
    std::uint32_t width;
    std::uint32_t radius;
};

// One bit range and its table: the insertion indices of the stored hashes, grouped by bucket
// and within a bucket in insertion order, each beside the hash's first word, so that a bucket
// is read in one pass rather than by a jump to every hash (for hashes of one word that word is
// the whole hash). Narrow ranges address their buckets by the range bits themselves; wider
// ones by a mix of them, and share a bucket with other keys.
struct RangeTable {
    RangeSpec spec;
    // The low `width` bits, set to all ones at width 64 because a shift by 64 is undefined.
    std::uint64_t key_mask;
    std::uint32_t bucket_shift;  // 0: addressed by the key itself
    // Every pattern a probe xors into the query's key: ball_size(width, radius) of them.
    std::vector<std::uint64_t> flips;
    // Bucket b's entries run from starts[b] to starts[b+1], so there is one more start than there
    // are buckets.
    std::vector<std::uint32_t> starts;
    // Left empty for one-word hashes, whose index is looked up in the duplicate table instead.
    std::vector<std::uint32_t> entries;
    std::vector<std::uint64_t> first_words;  // by entry

    std::uint64_t bucket(std::uint64_t key) const {
        // Multiplicative hashing keeps the top 64 - bucket_shift bits of the product, so the
        // result is always below the bucket count.
        return bucket_shift == 0 ? key : (key * 0x9E3779B97F4A7C15ULL) >> bucket_shift;
    }
    std::size_t memory_bytes() const {
        return (flips.capacity() + first_words.capacity()) * 8 +
               (starts.capacity() + entries.capacity()) * 4;
    }
};

// Table buckets: a power of two above the number of hashes.
std::uint32_t bucket_bits(std::size_t count) {
    // Count 1000 gives 10 bits (1024 buckets), count 1024 gives 11, and count 0 still gets one
    // bit.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::bit_width(count)));
}

RangeTable build_range(const RangeSpec& spec, const PackedHashes& hashes) {
    RangeTable table;
    table.spec = spec;
    table.key_mask = spec.width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << spec.width) - 1;
    const std::uint32_t bits = bucket_bits(hashes.size());
    // A range no wider than the table bits uses its key directly and has 2^width buckets. A wider
    // range is hashed into 2^bits buckets.
    table.bucket_shift = spec.width <= bits ? 0 : 64 - bits;
    collect_flips(spec.width, 0, spec.radius, 0, table.flips);
    const std::size_t buckets = std::size_t{1} << std::min(spec.width, bits);
    const std::size_t count = hashes.size();
    std::vector<std::uint32_t> bucket_of(count);
    // Counting sort: each count lands one slot up, and the prefix sums below turn the counts into
    // starts.
    table.starts.assign(buckets + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        bucket_of[i] = static_cast<std::uint32_t>(
            table.bucket(bits_at(hashes[i].data(), spec.first_bit, spec.width)));
        ++table.starts[bucket_of[i] + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) table.starts[b + 1] += table.starts[b];
    const bool one_word = hashes.words_per_hash() == 1;
    if (!one_word) table.entries.resize(count);
    table.first_words.resize(count);
    // Per-bucket write cursors. Placing hashes in increasing i keeps each bucket in insertion
    // order.
    std::vector<std::uint32_t> next(table.starts.begin(), table.starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t at = next[bucket_of[i]]++;
        if (!one_word) table.entries[at] = static_cast<std::uint32_t>(i);
        table.first_words[at] = hashes[i][0];
    }
    return table;
}

// The cheapest division into ranges for `count` hashes of `bits` bits at a tolerance, with its
// estimated cost per query; nothing when no division is possible.
std::optional<std::pair<std::vector<RangeSpec>, double>> plan_ranges(std::size_t count,
                                                                     std::uint32_t bits,
                                                                     std::uint32_t tolerance) {
    std::optional<std::pair<std::vector<RangeSpec>, double>> best;
    const double n = static_cast<double>(count);
    const std::uint32_t table_bits = bucket_bits(count);
    // More ranges than tolerance+1 would need a negative radius, and more ranges than bits would
    // leave segments empty.
    const std::uint64_t most = std::min<std::uint64_t>({std::uint64_t{tolerance} + 1, bits, kMaxRanges});
    for (std::uint32_t m = 1; m <= most; ++m) {
        // Equal segments cover the hash; each range is a segment's first 64 bits at most. The
        // radii plus one add up to tolerance + 1, the larger ones on the wider ranges.
        const std::uint64_t total = std::uint64_t{tolerance} + 1;
        std::vector<RangeSpec> specs;
        double cost = 0, probes = 0;
        std::uint32_t first = 0;
        bool usable = true;
        for (std::uint32_t i = 0; i < m; ++i) {
            // Example: 64 bits, tolerance 5, m = 2 gives two 32-bit segments with radii 2 and 2. A
            // pair within distance 5 differs in at most 2 bits on one half, since 3+3 is already
            // 6. Tolerance 4 gives radii 2 and 1.
            const std::uint32_t segment = bits / m + (i < bits % m ? 1 : 0);
            const std::uint32_t width = std::min<std::uint32_t>(segment, 64);
            const auto radius = static_cast<std::uint32_t>(total / m - 1 + (i < total % m ? 1 : 0));
            // A radius that reaches the width would probe every key of the range and prune
            // nothing.
            if (radius >= width) {
                usable = false;
                break;
            }
            const double ball = ball_size(width, radius);
            // The expected number of hashes sharing one exact key, plus, when the range is hashed
            // into fewer buckets, those that share its bucket.
            double candidates = n / std::ldexp(1.0, static_cast<int>(width));
            if (width > table_bits) candidates += n / std::ldexp(1.0, static_cast<int>(table_bits));
            probes += ball;
            cost += ball * (kProbeCost + kCandidateCost * candidates);
            specs.push_back({first, width, radius});
            first += segment;
        }
        if (!usable || probes > kMaxProbes) continue;
        if (!best || cost < best->second) best.emplace(std::move(specs), cost);
    }
    return best;
}

// Per-query cost of the scan: a fixed step per stored hash plus a step per word. For example, 1000
// one-word hashes cost 1000 × 0.6 = 600.
double scan_cost(std::size_t count, std::size_t words) {
    return static_cast<double>(count) * (kScanHashCost + kScanWordCost * static_cast<double>(words));
}

// With no bound every match passes. With a bound, identical hashes (distance 0) are dropped and
// the distance must be strictly below that id's bound.
inline bool accepted(std::uint32_t d, std::uint32_t id, const std::uint32_t* accept_below) {
    return accept_below == nullptr || (d != 0 && d < accept_below[id]);
}

struct Found {
    std::uint32_t index;
    std::uint32_t distance;
};

struct SearchArgs {
    const std::uint64_t* hashes;
    std::size_t words;
    std::size_t count;
    const std::uint32_t* ids;
    const std::uint64_t* query;
    std::uint32_t tolerance;
    const std::uint32_t* accept_below;
    const std::uint32_t* slots;  // insertion index + 1 by open addressing, 0 for none
    std::size_t slot_mask;
};

// The slot that holds `hash`, or the empty slot where it would go.
inline std::size_t find_slot(const std::uint64_t* hashes, std::size_t words,
                             const std::uint32_t* slots, std::size_t slot_mask,
                             const std::uint64_t* hash) {
    // Linear probing ends because add keeps the table at most half full, so an empty slot always
    // exists.
    std::size_t s = hash_words(hash, words) & slot_mask;
    for (; slots[s] != 0; s = (s + 1) & slot_mask) {
        const std::uint64_t* stored = hashes + std::size_t{slots[s] - 1} * words;
        if (std::equal(stored, stored + words, hash)) break;
    }
    return s;
}

inline std::size_t find_slot(const SearchArgs& a, const std::uint64_t* hash) {
    return find_slot(a.hashes, a.words, a.slots, a.slot_mask, hash);
}

template <bool kOneWord>
__attribute__((always_inline)) inline void scan_body(const SearchArgs& a, std::vector<HashMatch>& out) {
    // Stored hashes are visited in insertion order, so matches are appended in that order.
    for (std::size_t i = 0; i < a.count; ++i) {
        const std::uint32_t d = kOneWord
                                    ? static_cast<std::uint32_t>(std::popcount(a.hashes[i] ^ a.query[0]))
                                    : word_distance(a.hashes + i * a.words, a.query, a.words);
        if (d <= a.tolerance && accepted(d, a.ids[i], a.accept_below))
            out.push_back({d, a.ids[i]});
    }
}

// A match is taken from the first range on which it lies within that range's radius, and
// there only from the probe of its own range bits: so each is found exactly once, even where
// a bucket holds other keys.
template <bool kOneWord>
__attribute__((always_inline)) inline void ranges_body(const SearchArgs& a, const std::vector<RangeTable>& ranges,
                        std::vector<Found>& found) {
    // The query's key on each range is computed once. kMaxRanges bounds how many ranges a plan
    // has.
    std::array<std::uint64_t, kMaxRanges> query_keys;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        query_keys[i] = bits_at(a.query, ranges[i].spec.first_bit, ranges[i].spec.width);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const RangeTable& range = ranges[i];
        const std::uint32_t first = range.spec.first_bit, width = range.spec.width;
        const std::size_t probes = range.flips.size();
        for (std::size_t t = 0; t < probes; ++t) {
            // Tables of large sets are out of cache: ask for a later probe's bucket now.
            if (t + kPrefetchAhead < probes) {
                const std::uint64_t ahead = range.bucket(query_keys[i] ^ range.flips[t + kPrefetchAhead]);
                __builtin_prefetch(range.first_words.data() + range.starts[ahead]);
            }
            const std::uint64_t flip = range.flips[t];
            const std::uint64_t key = query_keys[i] ^ flip;
            const std::uint64_t b = range.bucket(key);
            for (std::uint32_t e = range.starts[b], end = range.starts[b + 1]; e != end; ++e) {
                // The distance on the first word alone is a lower bound on the whole distance. For
                // one-word hashes it is the whole distance.
                const std::uint64_t x = range.first_words[e] ^ a.query[0];
                const std::uint32_t lower = static_cast<std::uint32_t>(std::popcount(x));
                if (lower > a.tolerance) continue;
                const std::uint64_t* h;
                std::uint32_t d;
                if constexpr (kOneWord) {
                    // The range bits of x are the stored key xor the query key. They equal this
                    // flip only when the stored key is this probe's key, which drops other keys
                    // sharing the bucket.
                    if (((x >> first) & range.key_mask) != flip) continue;
                    h = &range.first_words[e];
                    d = lower;
                } else {
                    h = a.hashes + range.entries[e] * a.words;
                    // Narrow tables address buckets by the key itself, so only hashed tables need
                    // this key check.
                    if (range.bucket_shift != 0 && bits_at(h, first, width) != key) continue;
                    d = word_distance(h, a.query, a.words);
                    if (d > a.tolerance) continue;
                }
                // The radii plus one sum to tolerance+1, so every match lies within radius on some
                // range. Skipping matches that are within radius on an earlier range leaves only
                // the first such range.
                bool earlier = false;
                for (std::size_t j = 0; j < i && !earlier; ++j) {
                    const RangeSpec& s = ranges[j].spec;
                    earlier = static_cast<std::uint32_t>(std::popcount(
                                  bits_at(h, s.first_bit, s.width) ^ query_keys[j])) <= s.radius;
                }
                if (earlier) continue;
                // One-word tables hold no indices: the duplicate check's table gives it.
                const std::uint32_t index =
                    kOneWord ? a.slots[find_slot(a, h)] - 1 : range.entries[e];
                if (!accepted(d, a.ids[index], a.accept_below)) continue;
                found.push_back({index, d});
            }
        }
    }
}

// Compiled twice, with and without the popcount instruction, and the version matching the CPU is
// chosen at run time.
__attribute__((target_clones("popcnt", "default")))
void scan(const SearchArgs& a, std::vector<HashMatch>& out) {
    if (a.words == 1)
        scan_body<true>(a, out);
    else
        scan_body<false>(a, out);
}

__attribute__((target_clones("popcnt", "default")))
void search_ranges(const SearchArgs& a, const std::vector<RangeTable>& ranges,
                   std::vector<Found>& found) {
    if (a.words == 1)
        ranges_body<true>(a, ranges, found);
    else
        ranges_body<false>(a, ranges, found);
}

}  // namespace

struct HashIndex::Plan {
    std::uint32_t tolerance = 0;
    HashSearchLayout layout = HashSearchLayout::Scan;
    // Empty under the scan layout.
    std::vector<RangeTable> ranges;

    std::size_t memory_bytes() const {
        std::size_t bytes = 0;
        for (const RangeTable& r : ranges) bytes += r.memory_bytes();
        return bytes;
    }
};

struct HashIndex::Plans {
    // Guards `built`; `last` is read without it.
    std::mutex mutex;
    std::atomic<const Plan*> last{nullptr};
    std::vector<std::unique_ptr<Plan>> built;
};

namespace {

std::unique_ptr<HashIndex::Plan> make_plan(const PackedHashes& hashes, std::uint32_t tolerance,
                                           std::optional<HashSearchLayout> wanted) {
    auto plan = std::make_unique<HashIndex::Plan>();
    plan->tolerance = tolerance;
    // Capped so that a very large byte length still fits in 32 bits.
    const auto bits = static_cast<std::uint32_t>(std::min<std::size_t>(
        hashes.byte_length() * 8, std::numeric_limits<std::uint32_t>::max()));
    auto ranges = plan_ranges(hashes.size(), bits, tolerance);
    // Scan is used when asked for, or when plan_ranges finds no division. A request for Ranges
    // with no usable division also ends up as a scan.
    if (wanted == HashSearchLayout::Scan || !ranges) return plan;
    // When no layout is forced, ranges are used only if estimated strictly cheaper than a full
    // scan.
    if (!wanted && ranges->second >= scan_cost(hashes.size(), hashes.words_per_hash())) return plan;
    plan->layout = HashSearchLayout::Ranges;
    const std::vector<RangeSpec>& specs = ranges->first;
    plan->ranges.resize(specs.size());
    // Isolated, so that a worker waiting here never takes up another search, which would wait
    // for the lock this build holds.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(std::size_t{0}, specs.size(),
                          [&](std::size_t i) { plan->ranges[i] = build_range(specs[i], hashes); });
    });
    return plan;
}

}  // namespace

// Example: 10-byte hashes take one 8-byte block, then two single bytes. memcpy reads the blocks
// without any alignment requirement.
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

void PackedHashes::reset(std::size_t byte_length) {
    words_.clear();
    byte_length_ = byte_length;
    // Rounded up to at least one word, so a zero-length hash still occupies one zero word.
    words_per_hash_ = std::max<std::size_t>(1, (byte_length + 7) / 8);
}

std::uint32_t PackedHashes::push(std::span<const std::uint8_t> hash) {
    // A cleared set takes its length from the first hash pushed.
    if (words_per_hash_ == 0) reset(hash.size());
    if (hash.size() != byte_length_) unequal_lengths(hash.size(), byte_length_);
    const std::size_t index = size();
    words_.resize(words_.size() + words_per_hash_);
    pack(hash, words_.data() + index * words_per_hash_, words_per_hash_);
    return static_cast<std::uint32_t>(index);
}

// Also frees the memory. words_per_hash_ = 0 marks the length as unset for the next push.
void PackedHashes::clear() {
    words_.clear();
    words_.shrink_to_fit();
    byte_length_ = 0;
    words_per_hash_ = 0;
}

HashIndex::HashIndex() : plans_(std::make_unique<Plans>()) {}
HashIndex::~HashIndex() = default;

// Plans are not copied; the copy builds its own on its first search.
HashIndex::HashIndex(const HashIndex& other)
    : hashes_(other.hashes_), ids_(other.ids_), slots_(other.slots_),
      plans_(std::make_unique<Plans>()) {}

// The moved-from index is left without Plans. add and use_layout create one again, and searches,
// prepare and layout_for on its empty ids return before touching it.
HashIndex::HashIndex(HashIndex&& other) noexcept
    : hashes_(std::move(other.hashes_)), ids_(std::move(other.ids_)),
      slots_(std::move(other.slots_)), plans_(std::move(other.plans_)) {
    other.hashes_ = {};
    other.ids_.clear();
    other.slots_.clear();
}

HashIndex& HashIndex::operator=(const HashIndex& other) {
    // Copies, then moves the copy in, so plans start fresh as in the copy constructor.
    if (this != &other) *this = HashIndex(other);
    return *this;
}

HashIndex& HashIndex::operator=(HashIndex&& other) noexcept {
    if (this != &other) {
        hashes_ = std::move(other.hashes_);
        ids_ = std::move(other.ids_);
        slots_ = std::move(other.slots_);
        plans_ = std::move(other.plans_);
        other.hashes_ = {};
        other.ids_.clear();
        other.slots_.clear();
    }
    return *this;
}

bool HashIndex::add(std::span<const std::uint8_t> hash, std::uint32_t id) {
    // The first hash fixes the length for all later ones; any other length is fatal.
    if (ids_.empty()) {
        hashes_.reset(hash.size());
    } else if (hash.size() != hashes_.byte_length()) {
        unequal_lengths(hash.size(), hashes_.byte_length());
    }
    if (!plans_) plans_ = std::make_unique<Plans>();
    const std::size_t words = hashes_.words_per_hash();
    // Hashes of up to 64 bytes are packed on the stack.
    std::array<std::uint64_t, 8> small{};
    std::vector<std::uint64_t> large;
    std::uint64_t* packed = small.data();
    if (words > small.size()) {
        large.resize(words);
        packed = large.data();
    }
    pack(hash, packed, words);

    // Keep the duplicate check at most half full.
    if ((ids_.size() + 1) * 2 > slots_.size()) {
        // Doubles the table (16 slots at first) and re-places every stored hash by its index,
        // keeping slot = index + 1.
        slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            std::size_t s = hash_words(hashes_[i].data(), words) & mask;
            while (slots_[s] != 0) s = (s + 1) & mask;
            slots_[s] = static_cast<std::uint32_t>(i + 1);
        }
    }
    // With nothing stored every slot is empty, so the null base is never read.
    const std::size_t s = find_slot(hashes_.empty() ? nullptr : hashes_[0].data(), words,
                                    slots_.data(), slots_.size() - 1, packed);
    // A hash already present is refused and this id is dropped; the id from the first insertion
    // stays.
    if (slots_[s] != 0) return false;
    const std::uint32_t index = hashes_.push(hash);
    slots_[s] = index + 1;
    ids_.push_back(id);
    // Tables built before this hash would never find it, so every plan is dropped and rebuilt on
    // the next search. plan_for hands out references into `built`, so add must not overlap a
    // search.
    if (!plans_->built.empty()) {
        plans_->last.store(nullptr);
        plans_->built.clear();
    }
    return true;
}

void HashIndex::find_within(std::span<const std::uint8_t> query, std::uint32_t tolerance,
                            std::vector<HashMatch>& out, const std::uint32_t* accept_below) const {
    if (ids_.empty()) return;
    if (query.size() != hashes_.byte_length()) unequal_lengths(query.size(), hashes_.byte_length());
    std::vector<std::uint64_t> packed(hashes_.words_per_hash());
    pack(query, packed.data(), packed.size());
    find_within_words(packed, tolerance, out, accept_below);
}

// The plan of a tolerance: the last one used is read without the lock, the searches of one
// grouping all asking for the same tolerance.
static const HashIndex::Plan& plan_for(const PackedHashes& hashes, HashIndex::Plans& plans,
                                       std::uint32_t tolerance) {
    // The acquire load pairs with the release store below, so any plan seen here is fully built.
    const HashIndex::Plan* last = plans.last.load(std::memory_order_acquire);
    if (last != nullptr && last->tolerance == tolerance) return *last;
    const std::lock_guard lock(plans.mutex);
    const HashIndex::Plan* plan = nullptr;
    for (const auto& p : plans.built)
        if (p->tolerance == tolerance) plan = p.get();
    if (plan == nullptr) {
        // Built while the lock is held, so concurrent searches at a new tolerance wait and the
        // plan is built once.
        plans.built.push_back(make_plan(hashes, tolerance, std::nullopt));
        plan = plans.built.back().get();
    }
    plans.last.store(plan, std::memory_order_release);
    return *plan;
}

void HashIndex::find_within_words(std::span<const std::uint64_t> query, std::uint32_t tolerance,
                                  std::vector<HashMatch>& out,
                                  const std::uint32_t* accept_below) const {
    if (ids_.empty()) return;
    if (query.size() != hashes_.words_per_hash())
        unequal_lengths(query.size() * 8, hashes_.byte_length());
    // The packed hashes are contiguous, so the first hash's data is the base address for all of
    // them.
    const SearchArgs args{hashes_[0].data(), hashes_.words_per_hash(), ids_.size(), ids_.data(),
                          query.data(), tolerance, accept_below, slots_.data(),
                          slots_.size() - 1};
    const Plan& plan = plan_for(hashes_, *plans_, tolerance);
    if (plan.layout == HashSearchLayout::Scan) {
        scan(args, out);
        return;
    }
    // Reused per thread so that a query does not allocate.
    thread_local std::vector<Found> found;
    found.clear();
    search_ranges(args, plan.ranges, found);
    // Ranges yield matches by range and bucket. Sorting by insertion index restores the scan's
    // order, and each index occurs once because each match is found once.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.index < b.index; });
    for (const Found& f : found) out.push_back({f.distance, ids_[f.index]});
}

void HashIndex::prepare(std::uint32_t tolerance) const {
    // Builds the plan ahead of time, for example before parallel searches.
    if (!ids_.empty()) (void)plan_for(hashes_, *plans_, tolerance);
}

void HashIndex::use_layout(std::uint32_t tolerance, HashSearchLayout layout) {
    if (!plans_) plans_ = std::make_unique<Plans>();
    auto& built = plans_->built;
    // `last` is reset before the erase so that it never points at a freed plan.
    plans_->last.store(nullptr);
    std::erase_if(built, [&](const auto& p) { return p->tolerance == tolerance; });
    // The layout is forced, but Ranges still becomes Scan when no division is possible.
    built.push_back(make_plan(hashes_, tolerance, layout));
}

HashSearchLayout HashIndex::layout_for(std::uint32_t tolerance) const {
    if (ids_.empty()) return HashSearchLayout::Scan;
    return plan_for(hashes_, *plans_, tolerance).layout;
}

std::size_t HashIndex::memory_bytes() const {
    std::size_t bytes = hashes_.memory_bytes() + (ids_.capacity() + slots_.capacity()) * 4;
    if (plans_) {
        const std::lock_guard lock(plans_->mutex);
        for (const auto& p : plans_->built) bytes += p->memory_bytes();
    }
    return bytes;
}

void HashIndex::clear() {
    hashes_.clear();
    ids_ = {};
    slots_ = {};
    // A fresh Plans lets a cleared index go on with add and searches.
    plans_ = std::make_unique<Plans>();
}

}  // namespace quillet_core
