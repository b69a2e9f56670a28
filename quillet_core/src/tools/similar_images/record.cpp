/*
 * Display names for the hash algorithm and resize filter settings, and the search parameters'
 * constructor, which stops the process on a hash size outside 8, 16, 32 and 64.
 */
#include "quillet_core/src/tools/similar_images/record.h"

#include "platform/fatal.h"

namespace quillet_core {

std::string_view hash_algorithm_name(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::Mean: return "Mean";
        case HashAlgorithm::Median: return "Median";
        case HashAlgorithm::Gradient: return "Gradient";
        case HashAlgorithm::VertGradient: return "VertGradient";
        case HashAlgorithm::DoubleGradient: return "DoubleGradient";
        case HashAlgorithm::Blockhash: return "Blockhash";
    }
    // Only a value outside the listed enumerators gets here, and it ends the process.
    pel_platform::fatal("unknown hash algorithm", "quillet_core::tools::similar_images::core");
}

std::string_view resize_filter_name(ResizeFilter filter) {
    switch (filter) {
        case ResizeFilter::Nearest: return "Nearest";
        case ResizeFilter::Triangle: return "Triangle";
        case ResizeFilter::CatmullRom: return "CatmullRom";
        case ResizeFilter::Gaussian: return "Gaussian";
        case ResizeFilter::Lanczos3: return "Lanczos3";
    }
    pel_platform::fatal("unknown resize filter", "quillet_core::tools::similar_images::core");
}

SimilarImageParams::SimilarImageParams(uint32_t similarity_, uint8_t hash_size_,
                                       HashAlgorithm hash_algorithm_, ResizeFilter resize_filter_,
                                       bool exclude_same_size_)
    : similarity(similarity_),
      hash_size(hash_size_),
      hash_algorithm(hash_algorithm_),
      resize_filter(resize_filter_),
      exclude_same_size(exclude_same_size_) {
    // A power of two whose base-2 logarithm lies in 3..6.
    const bool power_of_two = hash_size != 0 && (hash_size & (hash_size - 1)) == 0;
    // x & (x - 1) clears the lowest set bit, so it is zero only for a power of two; 24 fails that
    // test, while 4 and 128 fail the range check.
    if (!power_of_two || hash_size < 8 || hash_size > 64) {
        pel_platform::fatal("assertion failed: [8, 16, 32, 64].contains(&hash_size)",
                            "quillet_core::tools::similar_images::core");
    }
}

}  // namespace quillet_core
