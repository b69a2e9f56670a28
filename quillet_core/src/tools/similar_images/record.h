// The parameters of a similar-image search: the hash algorithm, the resize filter and the
// similarity bound. The entry and path types it shares with the other tools are in
// common/records.h.
#pragma once

#include "quillet_core/src/common/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet_core {

enum class HashAlgorithm : uint8_t {
    Mean = 0,
    Median = 1,
    Gradient = 2,
    VertGradient = 3,
    DoubleGradient = 4,
    Blockhash = 5,
};

enum class ResizeFilter : uint8_t {
    Nearest = 0,
    Triangle = 1,
    CatmullRom = 2,
    Gaussian = 3,
    Lanczos3 = 4,
};

// The name of each value, as the cache file names spell it.
std::string_view hash_algorithm_name(HashAlgorithm algorithm);
std::string_view resize_filter_name(ResizeFilter filter);

struct SimilarImageParams {
    uint32_t similarity;
    uint8_t hash_size;  // side of the hash grid: 8, 16, 32 or 64
    HashAlgorithm hash_algorithm;
    ResizeFilter resize_filter;
    bool exclude_same_size;

    // Any hash size but 8, 16, 32 and 64 is a broken invariant and ends the process.
    SimilarImageParams(uint32_t similarity, uint8_t hash_size, HashAlgorithm hash_algorithm,
                       ResizeFilter resize_filter, bool exclude_same_size);

    // Bytes of one image's hash: hash_size² / 8.
    size_t hash_bytes() const { return size_t{hash_size} * hash_size / 8; }
};

}  // namespace quillet_core
