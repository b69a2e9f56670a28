// The record of one similar-image search: its parameters, path lists, rules and switches, the
// working collections that its stages move in and out, and its results and messages. The record
// owns everything in it; no stage keeps references into it after it returns.
#pragma once

#include "quillet_core/src/common/messages.h"
#include "quillet_core/src/common/path_rules.h"
#include "quillet_core/src/common/progress_data.h"
#include "quillet_core/src/tools/similar_images/hash_tree.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "quillet_core/src/tools/similar_images/record.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet_core {

// Hash bytes to the entries that carry them, in the order the hashes were first met.
class EntriesByHash {
public:
    using Hash = std::vector<uint8_t>;
    using Bucket = std::pair<Hash, std::vector<ImagesEntry>>;

    // The entries of `hash`, appended as a new bucket when the hash is new.
    std::vector<ImagesEntry>& operator[](const Hash& hash) {
        const auto [it, inserted] = index_.try_emplace(key_of(hash), buckets_.size());
        if (inserted) buckets_.emplace_back(hash, std::vector<ImagesEntry>{});
        return buckets_[it->second].second;
    }
    const std::vector<ImagesEntry>* find(const Hash& hash) const {
        const auto it = index_.find(key_of(hash));
        return it == index_.end() ? nullptr : &buckets_[it->second].second;
    }

    size_t size() const { return buckets_.size(); }
    bool empty() const { return buckets_.empty(); }
    void clear() {
        buckets_.clear();
        index_.clear();
    }
    std::vector<Bucket>::const_iterator begin() const { return buckets_.begin(); }
    std::vector<Bucket>::const_iterator end() const { return buckets_.end(); }
    // Hands the buckets over in order and leaves the map empty.
    std::vector<Bucket> take() {
        index_.clear();
        return std::exchange(buckets_, {});
    }

private:
    static std::string key_of(const Hash& hash) { return std::string(hash.begin(), hash.end()); }

    std::vector<Bucket> buckets_;
    std::unordered_map<std::string, size_t> index_;
};

struct SearchDuration {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;

    bool operator==(const SearchDuration&) const = default;
};

struct SimilarImageSearch {
    explicit SimilarImageSearch(SimilarImageParams params_) : params(params_) {}

    ToolMessages tool_messages;
    SearchPaths paths;
    ExtensionFilter extension_filter;
    std::vector<std::string> excluded_item_texts;
    std::vector<ExcludedItem> excluded_items;
    uint64_t maximal_file_size = std::numeric_limits<uint64_t>::max();
    uint64_t minimal_file_size = 0;
    bool recursive = true;
    bool search_stopped = false;
    bool cache_enabled = true;
    bool remove_missing_from_cache = true;
    bool also_save_json = false;
    bool use_reference_folders = false;
    bool dry_run = false;
    bool move_to_trash = false;
    bool keep_all = false;
    DeleteMethod delete_method = DeleteMethod::None;
    ToolType tool_type = ToolType::SimilarImages;

    std::vector<std::vector<ImagesEntry>> groups;
    std::vector<std::pair<ImagesEntry, std::vector<ImagesEntry>>> referenced_groups;

    EntriesByHash entries_by_hash;
    HashIndex hash_tree;
    // Keyed by path text, in byte order.
    std::map<std::string, ImagesEntry> candidate_entries;

    uint64_t candidate_count = 0;
    uint64_t duplicate_count = 0;
    uint64_t group_count = 0;
    SearchDuration search_duration;

    // How each image is loaded and hashed; empty: in this process.
    FileHasher file_hasher;

    // Fixed at construction.
    SimilarImageParams params;
};

}  // namespace quillet_core
