#include "quillet_core/src/tools/similar_images/core.h"

#include <gtest/gtest.h>

namespace quillet_core {
namespace {

TEST(SearchRecord, FreshRecordHoldsTheDefaults) {
    const SimilarImageSearch s(
        SimilarImageParams(5, 16, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, true));
    EXPECT_EQ(s.paths, SearchPaths{});
    EXPECT_FALSE(s.paths.keep_nested_folders.has_value());
    EXPECT_TRUE(s.extension_filter.allowed_extensions.empty());
    EXPECT_TRUE(s.extension_filter.excluded_extensions.empty());
    EXPECT_EQ(s.minimal_file_size, 0u);
    EXPECT_EQ(s.maximal_file_size, 18446744073709551615ull);
    EXPECT_TRUE(s.recursive);
    EXPECT_TRUE(s.cache_enabled);
    EXPECT_TRUE(s.remove_missing_from_cache);
    EXPECT_FALSE(s.also_save_json || s.dry_run || s.move_to_trash || s.keep_all ||
                 s.use_reference_folders || s.search_stopped);
    EXPECT_EQ(s.delete_method, DeleteMethod::None);
    EXPECT_EQ(s.tool_type, ToolType::SimilarImages);
    EXPECT_TRUE(s.groups.empty() && s.referenced_groups.empty() && s.entries_by_hash.empty() &&
                s.hash_tree.empty() && s.candidate_entries.empty());
    EXPECT_EQ(s.candidate_count + s.duplicate_count + s.group_count, 0u);
    EXPECT_EQ(s.search_duration, SearchDuration{});
    EXPECT_TRUE(s.tool_messages.messages.empty() && s.tool_messages.warnings.empty() &&
                s.tool_messages.errors.empty() && !s.tool_messages.critical);
    EXPECT_EQ(s.params.similarity, 5u);
    EXPECT_TRUE(s.params.exclude_same_size);
}

TEST(SearchRecord, HashSizesAndTheirByteCounts) {
    for (const auto& [size, bytes] : std::vector<std::pair<uint8_t, size_t>>{{8, 8}, {16, 32}, {32, 128}, {64, 512}}) {
        EXPECT_EQ(SimilarImageParams(0, size, HashAlgorithm::Mean, ResizeFilter::Nearest, false).hash_bytes(), bytes);
    }
    for (const uint8_t size : {0, 1, 4, 7, 12, 128, 255}) {
        EXPECT_DEATH(SimilarImageParams(0, size, HashAlgorithm::Mean, ResizeFilter::Nearest, false),
                     R"(assertion failed: \[8, 16, 32, 64\]\.contains\(&hash_size\))")
            << int(size);
    }
}

TEST(SearchRecord, NamesOfAlgorithmsAndFiltersAsInCacheFileNames) {
    EXPECT_EQ(hash_algorithm_name(HashAlgorithm::VertGradient), "VertGradient");
    EXPECT_EQ(hash_algorithm_name(HashAlgorithm::Blockhash), "Blockhash");
    EXPECT_EQ(resize_filter_name(ResizeFilter::CatmullRom), "CatmullRom");
    EXPECT_EQ(static_cast<int>(DeleteMethod::DeleteSmallest), 10);
}

TEST(SearchRecord, EntriesByHashKeepFirstInsertionOrder) {
    EntriesByHash map;
    map[{3}].push_back(ImagesEntry{"/a", 0, 0, 0, 0, {}, 0});
    map[{1}].push_back(ImagesEntry{"/b", 0, 0, 0, 0, {}, 0});
    map[{3}].push_back(ImagesEntry{"/c", 0, 0, 0, 0, {}, 0});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, std::vector<uint8_t>{3});
    EXPECT_EQ(map.find({3})->size(), 2u);
    EXPECT_EQ(map.find({2}), nullptr);
    const auto buckets = map.take();
    EXPECT_EQ(buckets.size(), 2u);
    EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace quillet_core
