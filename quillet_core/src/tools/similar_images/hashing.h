// The hashing stage of a similar-image search: every candidate gets its perceptual hash and its
// upright pixel size, from the hash cache when the file is unchanged, otherwise by loading and
// hashing it on the pool. The stage rewrites the cache once and fills the hash map the grouping
// works on. Results are always gathered in input order.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/tools/similar_images/phash.h"
#include "quillet_core/src/tools/similar_images/record.h"

namespace quillet_core {

struct SimilarImageSearch;

// "cache_similar_images_{size}_{algorithm}_{filter}_100.bin"
std::string build_cache_file_name(uint8_t hash_size, HashAlgorithm algorithm, ResizeFilter filter);

// The hash grid's side: the hash size, rounded up to even for DoubleGradient and to a multiple
// of 4 for Blockhash.
uint32_t hash_grid_side(uint8_t hash_size, HashAlgorithm algorithm);

quillet_core::phash::HasherSettings hasher_settings(uint8_t hash_size, HashAlgorithm algorithm,
                                                    ResizeFilter filter);

// Empty, all 0x00 or all 0xFF: such a hash (a flat image) takes no part in grouping.
bool is_degenerate_hash(std::span<const uint8_t> hash);

// One file's perceptual hash and the upright size of its image.
struct FileHash {
    std::vector<uint8_t> hash;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Loads one file (load_image_for_hashing) and hashes it, in this process.
pel_platform::Expected<FileHash> hash_file(const std::filesystem::path& path,
                                           const quillet_core::phash::HasherSettings& settings);

// Another road to hash_file's answer, such as a worker process; nothing when the stop flag ended
// the work part-way (the image is then neither counted nor kept).
using FileHasher = std::function<std::optional<pel_platform::Expected<FileHash>>(
    const std::filesystem::path&, const quillet_core::phash::HasherSettings&, const std::atomic<bool>& stop_flag)>;

// Shared between the workers of one run.
struct HashRunShared {
    const quillet_core::phash::HasherSettings& settings;
    const std::atomic<bool>& stop_flag;
    std::atomic<bool> stop_mark{false};  // raised once by the first worker that sees a stop
    std::atomic<uint64_t>& entries_checked;
    std::atomic<uint64_t>& bytes_checked;
    // Called on the worker right after it counted an image; empty in the program. Lets a test
    // raise the stop at a known point of the run instead of racing the workers.
    std::function<void()> after_image = {};
    // Empty: hash_file in this process.
    FileHasher file_hasher = {};
};

// One image: the entry with width, height and hash set, or its error text, or nothing once a
// stop was seen (nothing is counted then).
std::optional<pel_platform::Expected<ImagesEntry>> hash_one_image(ImagesEntry entry, HashRunShared& shared);

struct HashRunResult {
    std::vector<ImagesEntry> hashed;  // in input order
    std::vector<std::string> errors;  // in input order
};

// Runs hash_one_image over the entries on the pool.
HashRunResult hash_entries(std::vector<ImagesEntry> entries, HashRunShared& shared);

// The whole stage; true when the stop flag was set at its end.
bool hash_images(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                 const std::optional<ProgressSender>& progress_sender);

}  // namespace quillet_core
