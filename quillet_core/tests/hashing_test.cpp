/*
 * Tests the image-hashing stage of the similar-image search: cache file names and hasher settings,
 * the degenerate-hash check, `hash_images` with its cache file, and `hash_entries`, the parallel
 * runner. Images are farbfeld files built in memory, so a seed fixes their content and therefore
 * their hash. The `HashImagesTest` fixture writes files into a temporary folder and turns them
 * into candidate entries of a `SimilarImageSearch` keyed by path text. It removes the cache file
 * before and after each test, so each test starts without one. Tests read results back through
 * `entries_by_hash` and `decode_binary_cache`; the `hash_entries` tests replace the file hasher or
 * add an after-image hook to count decodes and to raise stop in the middle of a run.
 */
#include "quillet_core/src/tools/similar_images/hashing.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "platform/path_text.h"
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/tests/fixtures/cache_folder.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "quillet_core/src/tools/similar_images/core.h"

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using fixtures::cache_folder;  // one cache folder for the whole process, as in the program

void put_be(Bytes& out, uint64_t v, int bytes) {
    // Writes the low `bytes` bytes of v, most significant first, as farbfeld stores its numbers.
    // For example, v = 0x0102 with bytes = 4 gives 00 00 01 02.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// A farbfeld file (the simplest format the codecs read by signature): grey columns whose
// levels come from the seed, so different seeds give different gradient hashes.
Bytes farbfeld(uint32_t seed, uint32_t w = 64, uint32_t h = 48, bool flat = false) {
    // The magic, followed by 32-bit width and height, then four 16-bit channels per pixel.
    Bytes out{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    put_be(out, w, 4);
    put_be(out, h, 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Nine columns and eight rows of constant level. For example, with w = 64, x = 63
            // gives column 63*9/64 = 8, and with h = 48, y = 47 gives row 7.
            const uint32_t column = x * 9 / w, row = y * 8 / h;
            // Levels stay below 60000, and the seed shifts every level. A flat image uses one
            // level everywhere, so it has no gradient at all.
            const uint32_t level = flat ? 30000 : (column * 7919 + row * 104729 + seed * 31337) % 60000;
            // The same level in R, G and B makes the pixel grey, and an alpha of 65535 makes it
            // opaque.
            for (int c = 0; c < 3; ++c) put_be(out, level, 2);
            put_be(out, 65535, 2);
        }
    return out;
}

using pel_test::read_file;
using pel_test::write_file;

class HashImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Calling `cache_folder` first makes sure the process-wide folder is set before
        // `cache_path` builds a path inside it.
        cache_folder();
        fs::remove(cache_path());
    }
    void TearDown() override { fs::remove(cache_path()); }

    static fs::path cache_path() {
        // The settings here are hash size 8, Gradient and Lanczos3, the same ones `search` passes,
        // so this is the file that the tests' runs read and write.
        return cache_folder() / build_cache_file_name(8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
    }

    // Writes the file and gives its candidate entry (size and date as the walk would find them).
    ImagesEntry file(const std::string& name, const Bytes& bytes, uint64_t date = 1'700'000'000) {
        const fs::path path = folder_ / name;
        write_file(path, bytes);
        // Width and height are 0 and the hash is empty, as a walk would leave them; only the path,
        // size and date say which file this is.
        return ImagesEntry{path, bytes.size(), 0, 0, date, {}, 0};
    }

    SimilarImageSearch search(std::vector<ImagesEntry> candidates, bool cache_enabled = true) {
        // Hash size 8 with Gradient and Lanczos3, which matches the settings `cache_path` names.
        SimilarImageSearch s(SimilarImageParams(0, 8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, false));
        s.cache_enabled = cache_enabled;
        // `RecordsOfOtherSearchesAreWrittenBack` expects a record for a file outside the
        // candidates to stay in the cache.
        s.remove_missing_from_cache = false;
        // Each entry is moved in under the text of its path.
        for (ImagesEntry& e : candidates) s.candidate_entries.emplace(pel_platform::path_text(e.path), std::move(e));
        return s;
    }

    static EntriesByPath cache_content() {
        auto loaded = decode_binary_cache(read_file(cache_path()));
        // EXPECT and not ASSERT, because the helper returns a value; a failed load reports the
        // error and yields an empty map.
        EXPECT_TRUE(loaded) << loaded.error();
        EntriesByPath out;
        if (loaded)
            for (ImagesEntry& e : *loaded) out.emplace(pel_platform::path_text(e.path), std::move(e));
        return out;
    }

    // Bucket contents as file names, in map order.
    static std::vector<std::vector<std::string>> buckets(const SimilarImageSearch& s) {
        std::vector<std::vector<std::string>> out;
        // `entries_by_hash` is iterated in key order, so buckets come sorted by hash bytes, not by
        // file name.
        for (const auto& [hash, entries] : s.entries_by_hash) {
            out.emplace_back();
            for (const ImagesEntry& e : entries) out.back().push_back(e.path.filename().string());
        }
        return out;
    }

    const pel_test::TempDir tmp_{"pel_hashing_"};
    const fs::path folder_ = tmp_.path();
    std::atomic<bool> stop_{false};
};

TEST(HashSettings, CacheNamesAndGridSides) {
    EXPECT_EQ(build_cache_file_name(16, HashAlgorithm::Gradient, ResizeFilter::Lanczos3),
              "cache_similar_images_16_Gradient_Lanczos3_100.bin");
    EXPECT_EQ(build_cache_file_name(8, HashAlgorithm::DoubleGradient, ResizeFilter::CatmullRom),
              "cache_similar_images_8_DoubleGradient_CatmullRom_100.bin");
    struct Case {
        uint8_t size;
        HashAlgorithm algorithm;
        uint32_t side;
    };
    // DoubleGradient 7 and Blockhash 6 both round up to a side of 8, while Mean 6 stays 6; each
    // case has a square grid and is LSB-first.
    const Case cases[] = {{8, HashAlgorithm::Gradient, 8},        {6, HashAlgorithm::Mean, 6},
                          {7, HashAlgorithm::DoubleGradient, 8},  {8, HashAlgorithm::DoubleGradient, 8},
                          {6, HashAlgorithm::Blockhash, 8},       {64, HashAlgorithm::Blockhash, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(hash_grid_side(c.size, c.algorithm), c.side) << int(c.size);
        const auto s = hasher_settings(c.size, c.algorithm, ResizeFilter::Nearest);
        EXPECT_EQ(s.grid_width, c.side);
        EXPECT_EQ(s.grid_height, c.side);
        EXPECT_TRUE(s.lsb_first);
    }
}

TEST(HashSettings, DegenerateHashes) {
    // Empty, all-zero and all-one hashes are degenerate; a single differing bit, as in 0xFE among
    // 0xFF bytes, is enough to make a hash count.
    EXPECT_TRUE(is_degenerate_hash(Bytes{}));
    EXPECT_TRUE(is_degenerate_hash(Bytes(8, 0x00)));
    EXPECT_TRUE(is_degenerate_hash(Bytes(32, 0xFF)));
    EXPECT_FALSE(is_degenerate_hash(Bytes{0xFF, 0xFF, 0xFE, 0xFF}));
    EXPECT_FALSE(is_degenerate_hash(Bytes{0x00, 0x01}));
}

TEST_F(HashImagesTest, NoCandidatesTouchNothing) {
    SimilarImageSearch s = search({});
    // A run with nothing to hash returns false, writes no cache file and leaves no buckets.
    EXPECT_FALSE(hash_images(s, stop_, std::nullopt));
    EXPECT_FALSE(fs::exists(cache_path()));
    EXPECT_TRUE(s.entries_by_hash.empty());
}

TEST_F(HashImagesTest, FirstRunHashesGroupsAndCaches) {
    // The six files: a and b have the same bytes, c uses another seed, flat is uniform, broken is
    // 40 bytes of 'x', and tall is 20 x 30.
    SimilarImageSearch s = search({file("a.ff", farbfeld(1)), file("b.ff", farbfeld(1)), file("c.ff", farbfeld(2)),
                                   file("flat.ff", farbfeld(0, 64, 48, true)), file("broken.ff", Bytes(40, 'x')),
                                   file("tall.ff", farbfeld(3, 20, 30))});
    EXPECT_FALSE(hash_images(s, stop_, std::nullopt));
    // The run consumes every candidate.
    EXPECT_TRUE(s.candidate_entries.empty());

    // Identical images share a bucket; the flat one is cached but never grouped.
    EXPECT_EQ(buckets(s), (std::vector<std::vector<std::string>>{{"a.ff", "b.ff"}, {"c.ff"}, {"tall.ff"}}));
    // broken.ff is the only error, and its text begins with the fixed prefix and the quoted path.
    ASSERT_EQ(s.tool_messages.errors.size(), 1u);
    EXPECT_TRUE(s.tool_messages.errors[0].starts_with("Cannot open image file \"" + (folder_ / "broken.ff").string()))
        << s.tool_messages.errors[0];

    const EntriesByPath cached = cache_content();
    // Five records, which is all six files minus the one that failed to load.
    EXPECT_EQ(cached.size(), 5u);
    EXPECT_FALSE(cached.contains((folder_ / "broken.ff").string()));
    const ImagesEntry& flat = cached.at((folder_ / "flat.ff").string());
    // The flat image hashes to eight zero bytes, a degenerate hash, which is why it is cached but
    // never grouped.
    EXPECT_EQ(flat.hash, Bytes(8, 0x00));
    const ImagesEntry& tall = cached.at((folder_ / "tall.ff").string());
    // Width and height come from decoding, not from the zeros in the candidate; the date is copied
    // from the candidate.
    EXPECT_EQ(tall.width, 20u);
    EXPECT_EQ(tall.height, 30u);
    EXPECT_EQ(tall.hash.size(), 8u);
    EXPECT_EQ(tall.modified_date, 1'700'000'000u);
}

TEST_F(HashImagesTest, UnchangedFilesComeFromTheCacheWithoutBeingOpened) {
    SimilarImageSearch first = search({file("a.ff", farbfeld(1)), file("c.ff", farbfeld(2))});
    ASSERT_FALSE(hash_images(first, stop_, std::nullopt));
    // The key of the first bucket in map order, which holds a.ff.
    const Bytes hash_a = first.entries_by_hash.begin()->first;
    const Bytes old_hash_c = cache_content().at((folder_ / "c.ff").string()).hash;

    // Same size and date but unreadable content: only the cache can give the hash now.
    const ImagesEntry a = file("a.ff", Bytes(farbfeld(1).size(), 'x'));
    // A new file with the same picture as a.ff, and c.ff changed (another date): both hashed.
    const ImagesEntry b = file("b.ff", farbfeld(1));
    // Same bytes length as before but a new date, so c.ff must be hashed again.
    const ImagesEntry c = file("c.ff", farbfeld(4), 1'800'000'000);
    // a.ff now has the size and date of its cached record but content that cannot be decoded.
    SimilarImageSearch second = search({a, b, c});
    EXPECT_FALSE(hash_images(second, stop_, std::nullopt));
    // No error means a.ff was never decoded: its hash came from the cache.
    EXPECT_TRUE(second.tool_messages.errors.empty());

    // Newly hashed entries come before cached ones within a bucket.
    EXPECT_EQ(buckets(second), (std::vector<std::vector<std::string>>{{"b.ff", "a.ff"}, {"c.ff"}}));
    // b.ff, hashed fresh, lands under the key from the first run, so a cached hash and a new one
    // for the same picture are equal.
    EXPECT_EQ(second.entries_by_hash.begin()->first, hash_a);
    const EntriesByPath cached = cache_content();
    // Records for a, b and c, with c's record replaced.
    EXPECT_EQ(cached.size(), 3u);
    EXPECT_EQ(cached.at(c.path.string()).modified_date, 1'800'000'000u);
    // Seed 4 against seed 2 gives a different hash.
    EXPECT_NE(cached.at(c.path.string()).hash, old_hash_c);
}

// A search over files that have not changed saves what it loaded: the file is left as it is
// (same inode, same time); a file that fails to load is no record and changes nothing. A new
// file makes the next save write.
TEST_F(HashImagesTest, RerunOverUnchangedFilesLeavesTheCacheFileAlone) {
    // broken.ff fails in both runs, so its missing record must not count as a change.
    const std::vector<ImagesEntry> files = {file("a.ff", farbfeld(1)), file("c.ff", farbfeld(2)),
                                            file("broken.ff", Bytes(40, 'x'))};
    SimilarImageSearch first = search(files);
    ASSERT_FALSE(hash_images(first, stop_, std::nullopt));
    struct stat written {}, after {};
    // The inode and modification time taken after the first save serve as the file's identity for
    // the checks below.
    ASSERT_EQ(::stat(cache_path().c_str(), &written), 0);
    const Bytes bytes = read_file(cache_path());

    SimilarImageSearch again = search(files);
    ASSERT_FALSE(hash_images(again, stop_, std::nullopt));
    EXPECT_EQ(buckets(again), buckets(first));
    EXPECT_EQ(again.tool_messages.errors, first.tool_messages.errors);
    ASSERT_FALSE(again.tool_messages.messages.empty());
    // "2 cache entries" means a.ff and c.ff; broken.ff has no record.
    EXPECT_EQ(again.tool_messages.messages.back(), "Properly saved to file 2 cache entries.");
    ASSERT_EQ(::stat(cache_path().c_str(), &after), 0);
    // The same inode, nanoseconds and bytes show that the file was neither replaced nor rewritten.
    EXPECT_EQ(after.st_ino, written.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, written.st_mtim.tv_nsec);
    EXPECT_EQ(read_file(cache_path()), bytes);

    std::vector<ImagesEntry> more = files;
    more.push_back(file("b.ff", farbfeld(3)));
    SimilarImageSearch grown = search(more);
    ASSERT_FALSE(hash_images(grown, stop_, std::nullopt));
    ASSERT_EQ(::stat(cache_path().c_str(), &after), 0);
    // A new inode shows that the cache file was replaced once b.ff was added.
    EXPECT_NE(after.st_ino, written.st_ino);
    EXPECT_EQ(cache_content().size(), 3u);
}

TEST_F(HashImagesTest, RecordsOfOtherSearchesAreWrittenBack) {
    const fs::path elsewhere = folder_ / "other";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "x.ff", farbfeld(9));
    // The size 123 and the hash 1 to 8 do not describe x.ff's real content, so any re-hash would
    // show up in the comparison below.
    const ImagesEntry outside{elsewhere / "x.ff", 123, 64, 48, 42, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 0};
    EntriesByPath seed;
    seed.emplace(outside.path.string(), outside);
    // The save takes only the file name, and the run then finds this record in the cache folder.
    save_cache_to_file_generalized(cache_path().filename().string(), seed, false);

    SimilarImageSearch s = search({file("a.ff", farbfeld(1))});
    ASSERT_FALSE(hash_images(s, stop_, std::nullopt));
    const EntriesByPath cached = cache_content();
    ASSERT_EQ(cached.size(), 2u);
    // The outside record is written back field for field as seeded.
    EXPECT_EQ(cached.at(outside.path.string()), outside);
}

TEST_F(HashImagesTest, DisabledCacheIsNeitherReadNorWritten) {
    const ImagesEntry a = file("a.ff", farbfeld(1));
    ImagesEntry stale = a;
    // Same path, size and date as a.ff but a made-up hash; reading the cache would hand this hash
    // to a.ff.
    stale.hash = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
    EntriesByPath seed;
    seed.emplace(a.path.string(), stale);
    save_cache_to_file_generalized(cache_path().filename().string(), seed, false);
    const Bytes before = read_file(cache_path());

    SimilarImageSearch s = search({a}, false);
    ASSERT_FALSE(hash_images(s, stop_, std::nullopt));
    ASSERT_EQ(s.entries_by_hash.size(), 1u);
    // The key differs from the stale hash, so a.ff was decoded, not loaded.
    EXPECT_NE(s.entries_by_hash.begin()->first, stale.hash);
    // The cache file's bytes are unchanged, so nothing was written.
    EXPECT_EQ(read_file(cache_path()), before);
}

TEST_F(HashImagesTest, StopBeforeHashingSavesWhatWasLoaded) {
    SimilarImageSearch first = search({file("a.ff", farbfeld(1))});
    ASSERT_FALSE(hash_images(first, stop_, std::nullopt));

    SimilarImageSearch second = search({file("a.ff", farbfeld(1)), file("b.ff", farbfeld(2))});
    // Stop is raised before the second run starts, and `hash_images` then returns true.
    stop_ = true;
    EXPECT_TRUE(hash_images(second, stop_, std::nullopt));
    // Only a.ff, which came from the cache; b.ff was never hashed.
    EXPECT_EQ(buckets(second), (std::vector<std::vector<std::string>>{{"a.ff"}}));
    const EntriesByPath cached = cache_content();
    // The save after the stop still holds only a.ff.
    EXPECT_EQ(cached.size(), 1u);
    EXPECT_TRUE(cached.contains((folder_ / "a.ff").string()));
}

// A photo replaced by a FIFO after the walk: the loader refuses it with its text instead of
// waiting for a writer. Should a read block after all, the test writes nothing to the FIFO but
// opens and closes it, which ends the read, and fails.
TEST_F(HashImagesTest, AFifoUnderAPhotoNameIsAnErrorAndNeverBlocks) {
    const fs::path fifo = folder_ / "b.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The entry claims 5000 bytes for the FIFO, and the cache is off, so only the loader decides
    // what happens to b.jpg.
    SimilarImageSearch s = search({file("a.ff", farbfeld(1)), ImagesEntry{fifo, 5000, 0, 0, 1'700'000'000, {}, 0}}, false);

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker([&] {
        hash_images(s, stop_, std::nullopt);
        std::lock_guard lock(mutex);
        // `done` is set under the mutex before `notify_all`, so the waiting predicate cannot miss
        // it.
        done = true;
        finished.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // Waits up to 20 seconds; the predicate also covers spurious wakeups.
        if (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            ADD_FAILURE() << "the hashing stage blocked on a FIFO";
            while (!done) {
                // A non-blocking write open of a FIFO succeeds only while a reader has it open;
                // closing it again gives that reader end of file. This repeats every 50 ms until
                // the worker finishes.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
                finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
            }
        }
    }
    worker.join();
    EXPECT_EQ(buckets(s), (std::vector<std::vector<std::string>>{{"a.ff"}}));
    ASSERT_EQ(s.tool_messages.errors.size(), 1u);
    // The whole text is fixed, ending in "not a regular file".
    EXPECT_EQ(s.tool_messages.errors[0], "Cannot open image file \"" + fifo.string() + "\": not a regular file");
}

TEST_F(HashImagesTest, FilesWithTheSameBytesAreDecodedOnceAndAFailedOneEachItself) {
    const std::vector<ImagesEntry> entries = {
        file("a.ff", farbfeld(1)), file("b.ff", farbfeld(2)),  // one size, other bytes
        file("c.ff", farbfeld(1)), file("d.ff", farbfeld(1)),  // the bytes of a.ff
        file("x1.ff", farbfeld(5)), file("x2.ff", farbfeld(5)),  // the same bytes, failing
        file("tall.ff", farbfeld(1, 20, 30))};
    const auto settings = hasher_settings(8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
    std::atomic<uint64_t> checked{0}, bytes{0};
    // Settings, stop flag, a default file hasher (replaced below), and the two counters.
    HashRunShared shared{settings, stop_, {}, checked, bytes};
    std::mutex mutex;
    std::multiset<std::string> asked;
    // Workers call this concurrently, so each path is recorded under the mutex.
    shared.file_hasher = [&](const fs::path& path, const phash::HasherSettings& s, const std::atomic<bool>&)
        -> std::optional<pel_platform::Expected<FileHash>> {
        {
            std::lock_guard lock(mutex);
            asked.insert(path.filename().string());
        }
        // Files whose names start with x fail with a text naming the file; the others are hashed
        // by `hash_file`.
        if (path.filename().string().starts_with("x")) return pel_platform::Expected<FileHash>(pel_platform::unexpected(std::string("worker died on ") + path.filename().string()));
        return hash_file(path, s);
    };
    const HashRunResult run = hash_entries(entries, shared);

    // a, c and d are asked for once between them; each failing file is asked for itself.
    EXPECT_EQ(asked.size(), 5u);
    // x1 and x2 share their bytes, but after a failure each one is asked again for itself.
    EXPECT_EQ(asked.count("x1.ff") + asked.count("x2.ff"), 2u);
    EXPECT_EQ(asked.count("b.ff") + asked.count("tall.ff"), 2u);
    // a, c and d share their bytes, so one decode serves all three: 2 + 2 + 1 gives the 5 asked.
    EXPECT_EQ(asked.count("a.ff") + asked.count("c.ff") + asked.count("d.ff"), 1u);
    // Errors come back in input order.
    EXPECT_EQ(run.errors, (std::vector<std::string>{"worker died on x1.ff", "worker died on x2.ff"}));
    // Every entry as hashing it alone gives it, in input order, each counted.
    ASSERT_EQ(run.hashed.size(), 5u);
    const std::vector<std::string> names = {"a.ff", "b.ff", "c.ff", "d.ff", "tall.ff"};
    for (size_t k = 0; k < names.size(); ++k) {
        const ImagesEntry& e = run.hashed[k];
        EXPECT_EQ(e.path.filename().string(), names[k]);
        // Comparing against a standalone `hash_file` shows that the shared decode gives each entry
        // the same hash and size as decoding it alone.
        const auto alone = hash_file(e.path, settings);
        ASSERT_TRUE(alone);
        EXPECT_EQ(e.hash, alone->hash) << names[k];
        EXPECT_EQ(e.width, alone->width) << names[k];
        EXPECT_EQ(e.height, alone->height) << names[k];
    }
    // All seven entries are counted, failing ones included.
    EXPECT_EQ(checked.load(), entries.size());
}

TEST_F(HashImagesTest, StopDuringTheRunFinishesStartedImagesOnly) {
    std::vector<ImagesEntry> entries;
    // Zero-padded names keep path order equal to input order, which the `is_sorted` check at the
    // end relies on.
    for (int i = 0; i < 400; ++i) entries.push_back(file(fmt::format("{:03}.ff", i), farbfeld(i, 128, 96)));
    const auto settings = hasher_settings(8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
    std::atomic<uint64_t> checked{0}, bytes{0};
    HashRunShared shared{settings, stop_, {}, checked, bytes};
    // Raised by the worker that counts the fifth image: only images already started finish.
    shared.after_image = [&] {
        // The fifth counted image raises stop; other workers may still be finishing images they
        // had already started.
        if (checked.load() >= 5) stop_ = true;
    };
    const HashRunResult run = hash_entries(entries, shared);

    // `stop_mark` refers to `stop_`, which the hook raised.
    EXPECT_TRUE(shared.stop_mark.load());
    // Each counted image ended either hashed or as an error.
    EXPECT_EQ(run.hashed.size() + run.errors.size(), checked.load());
    // Fewer than all 400 images were counted, so the stop took effect.
    EXPECT_LT(checked.load(), entries.size());
    uint64_t hashed_bytes = 0;
    for (const ImagesEntry& e : run.hashed) hashed_bytes += e.size;
    // The byte counter adds only the sizes of entries that were hashed.
    EXPECT_EQ(hashed_bytes, bytes.load());
    // Input order survives the parallel run.
    EXPECT_TRUE(std::is_sorted(run.hashed.begin(), run.hashed.end(),
                               [](const ImagesEntry& l, const ImagesEntry& r) { return l.path < r.path; }));
}

}  // namespace
}  // namespace quillet_core
