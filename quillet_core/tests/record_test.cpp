// The search record as its callers meet it: what a record left as built does when run, the
// hashes its parameters give, and the cache file names its algorithms and filters spell.
#include "quillet_core/src/tools/similar_images/core.h"

#include "imaging/jpeg_writer.h"
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "quillet_core/src/tools/similar_images/mod.h"
#include "quillet_core/tests/fixtures/cache_folder.h"
#include "test_support/corpus.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// Two copies of one photo in a sub-folder of the searched folder.
struct CopiesBelow {
    pel_test::TempDir root{"pel_record_"};
    fs::path a = root / "sub" / "a.jpg";
    fs::path b = root / "sub" / "b.jpg";
    pel_test::Bytes bytes;
    CopiesBelow() {
        fs::create_directories(a.parent_path());
        EXPECT_TRUE(pel_imaging::write_jpeg(a, pel_test::synthetic_photo(4, 160, 120), 90));
        bytes = pel_test::read_file(a);
        EXPECT_TRUE(pel_test::write_file(b, bytes));
    }
};

// A record run as it was built, with nothing set but its included folder: it walks sub-folders,
// keeps the hashes in the binary cache alone, and finds the copies without touching them.
TEST(SearchRecord, FreshRecordSearchesSubfoldersSavesItsCacheAndDeletesNothing) {
    const fs::path cache = fixtures::cache_folder() / build_cache_file_name(8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
    const fs::path json_companion = fixtures::cache_folder() / json_cache_name(cache.filename().string());
    fs::remove(cache);
    fs::remove(json_companion);
    CopiesBelow photos;
    SimilarImageSearch s(SimilarImageParams(5, 8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, false));
    set_included_paths(s, {photos.root.path()});
    const std::atomic<bool> stop{false};
    find_similar_images(s, stop, std::nullopt);

    ASSERT_FALSE(s.tool_messages.critical);
    EXPECT_TRUE(s.tool_messages.errors.empty());
    ASSERT_EQ(s.groups.size(), 1u);
    std::set<fs::path> grouped;
    for (const ImagesEntry& e : s.groups[0]) grouped.insert(e.path);
    EXPECT_EQ(grouped, (std::set<fs::path>{photos.a, photos.b}));
    EXPECT_TRUE(s.referenced_groups.empty());
    EXPECT_EQ(std::make_tuple(s.candidate_count, s.group_count, s.duplicate_count), std::make_tuple(2u, 1u, 1u));
    EXPECT_FALSE(s.search_stopped);

    // No delete method: both copies stay, as they were, two files.
    for (const fs::path& p : {photos.a, photos.b}) {
        EXPECT_EQ(pel_test::read_file(p), photos.bytes) << p;
        EXPECT_EQ(fs::hard_link_count(p), 1u) << p;
    }
    EXPECT_TRUE(fs::is_regular_file(cache));
    EXPECT_FALSE(fs::exists(json_companion));
}

TEST(SearchRecord, HashSizesAndTheirByteCounts) {
    CopiesBelow photos;
    for (const auto& [size, bytes] : std::vector<std::pair<uint8_t, size_t>>{{8, 8}, {16, 32}, {32, 128}, {64, 512}}) {
        SimilarImageSearch s(SimilarImageParams(0, size, HashAlgorithm::Mean, ResizeFilter::Nearest, false));
        s.cache_enabled = false;
        set_included_paths(s, {photos.root.path()});
        const std::atomic<bool> stop{false};
        find_similar_images(s, stop, std::nullopt);
        ASSERT_EQ(s.groups.size(), 1u) << int(size);
        for (const ImagesEntry& e : s.groups[0]) {
            EXPECT_EQ(e.hash.size(), bytes) << int(size);
            EXPECT_EQ(std::make_pair(e.width, e.height), std::make_pair(160u, 120u)) << int(size);
        }
    }
}

TEST(SearchRecord, AnyOtherHashSizeEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the searches above left the pool's threads
    for (const uint8_t size : {0, 1, 4, 7, 12, 128, 255}) {
        EXPECT_DEATH(SimilarImageParams(0, size, HashAlgorithm::Mean, ResizeFilter::Nearest, false),
                     R"(assertion failed: \[8, 16, 32, 64\]\.contains\(&hash_size\))")
            << int(size);
    }
}

// The names are part of the cache file names: a changed name leaves the users' caches behind.
TEST(SearchRecord, EveryAlgorithmAndFilterNamesItsOwnCacheFile) {
    const std::pair<HashAlgorithm, const char*> algorithms[] = {
        {HashAlgorithm::Mean, "cache_similar_images_8_Mean_Nearest_100.bin"},
        {HashAlgorithm::Median, "cache_similar_images_8_Median_Nearest_100.bin"},
        {HashAlgorithm::Gradient, "cache_similar_images_8_Gradient_Nearest_100.bin"},
        {HashAlgorithm::VertGradient, "cache_similar_images_8_VertGradient_Nearest_100.bin"},
        {HashAlgorithm::DoubleGradient, "cache_similar_images_8_DoubleGradient_Nearest_100.bin"},
        {HashAlgorithm::Blockhash, "cache_similar_images_8_Blockhash_Nearest_100.bin"},
    };
    for (const auto& [algorithm, name] : algorithms)
        EXPECT_EQ(build_cache_file_name(8, algorithm, ResizeFilter::Nearest), name);
    const std::pair<ResizeFilter, const char*> filters[] = {
        {ResizeFilter::Nearest, "cache_similar_images_32_Mean_Nearest_100.bin"},
        {ResizeFilter::Triangle, "cache_similar_images_32_Mean_Triangle_100.bin"},
        {ResizeFilter::CatmullRom, "cache_similar_images_32_Mean_CatmullRom_100.bin"},
        {ResizeFilter::Gaussian, "cache_similar_images_32_Mean_Gaussian_100.bin"},
        {ResizeFilter::Lanczos3, "cache_similar_images_32_Mean_Lanczos3_100.bin"},
    };
    for (const auto& [filter, name] : filters) EXPECT_EQ(build_cache_file_name(32, HashAlgorithm::Mean, filter), name);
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
