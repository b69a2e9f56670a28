// The whole similar-image search over folders the tests make.
#include "quillet_core/src/tools/similar_images/mod.h"

#include "imaging/jpeg_writer.h"
#include "imaging/orientation.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/localizer_core.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "quillet_core/tests/fixtures/cache_folder.h"
#include "test_support/corpus.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using pel_imaging::Image;

SimilarImageSearch new_search(std::uint32_t similarity = 3) {
    SimilarImageSearch s(SimilarImageParams(similarity, 8, HashAlgorithm::Gradient,
                                            ResizeFilter::Lanczos3, false));
    s.cache_enabled = false;  // every test hashes afresh; the cache has tests of its own
    return s;
}

using pel_test::read_file;
using pel_test::write_file;

// A JPEG with an APP1 EXIF block holding only the orientation, put right after SOI.
std::vector<std::uint8_t> with_orientation(const std::vector<std::uint8_t>& jpeg, std::uint16_t orientation) {
    return pel_test::jpeg_with_exif(jpeg, pel_test::TiffBlock().shorts(pel_test::Dir::Ifd0, 0x0112, {orientation}).build());
}

Image brightened(Image image, int by) {
    for (auto& v : image.data) v = static_cast<std::uint8_t>(std::min(255, v + by));
    return image;
}

class SimilarImageSearchTest : public ::testing::Test {
protected:
    fs::path photo(const std::string& name, std::uint32_t scene, std::uint32_t w = 480, std::uint32_t h = 360,
                   int quality = 90) {
        const fs::path p = root_ / name;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(pel_imaging::write_jpeg(p, pel_test::synthetic_photo(scene, w, h), quality));
        return p;
    }

    void run(SimilarImageSearch& s, const std::atomic<bool>& stop,
             const std::optional<ProgressSender>& progress = std::nullopt) {
        set_included_paths(s, {root_});
        find_similar_images(s, stop, progress);
    }

    const pel_test::TempDir tmp_{"pel_search_"};
    const fs::path root_ = tmp_.path();
    std::atomic<bool> no_stop_{false};
};

// Derived versions of a photo group with it at hash size 8 and 3 bits; unrelated photos never
// share a group.
TEST_F(SimilarImageSearchTest, DerivedVersionsGroupWithTheirOriginal) {
    std::map<std::string, std::uint32_t> scene_of;  // file name -> scene
    fs::create_directories(root_ / "sub");
    for (std::uint32_t scene = 11; scene <= 14; ++scene) {
        const std::string base = "scene" + std::to_string(scene);
        const Image original = pel_test::synthetic_photo(scene, 640, 480);
        const fs::path orig = root_ / (base + "_original.jpg");
        ASSERT_TRUE(pel_imaging::write_jpeg(orig, original, 92));
        write_file(root_ / (base + "_copy.jpg"), read_file(orig));
        ASSERT_TRUE(pel_imaging::write_jpeg(root_ / "sub" / (base + "_resized.jpg"),
                                                      pel_test::synthetic_photo(scene, 320, 240), 90));
        ASSERT_TRUE(pel_imaging::write_jpeg(root_ / (base + "_recompressed.jpg"), original, 55));
        ASSERT_TRUE(pel_imaging::write_jpeg(root_ / (base + "_bright.jpg"), brightened(original, 10), 90));
        const auto sideways = pel_imaging::encode_jpeg(pel_imaging::rotate270(original), 90);
        ASSERT_TRUE(sideways);
        write_file(root_ / (base + "_rotated.jpg"), with_orientation(*sideways, 6));
        for (const char* kind : {"original", "copy", "resized", "recompressed", "bright", "rotated"})
            scene_of[base + "_" + kind + ".jpg"] = scene;
    }
    for (std::uint32_t scene = 21; scene <= 26; ++scene) {
        const std::string name = "unrelated" + std::to_string(scene) + ".jpg";
        photo(name, scene, 640, 480);
        scene_of[name] = scene;
    }

    auto s = new_search(3);
    run(s, no_stop_);
    ASSERT_FALSE(s.tool_messages.critical);
    EXPECT_TRUE(s.tool_messages.errors.empty());
    EXPECT_EQ(s.candidate_count, scene_of.size());

    std::map<std::string, std::size_t> group_of;
    for (std::size_t g = 0; g < s.groups.size(); ++g) {
        std::set<std::uint32_t> scenes;
        for (const auto& e : s.groups[g]) {
            group_of[e.path.filename().string()] = g;
            scenes.insert(scene_of.at(e.path.filename().string()));
        }
        EXPECT_EQ(scenes.size(), 1u) << "group " << g << " mixes scenes";
    }
    for (std::uint32_t scene = 11; scene <= 14; ++scene) {
        const std::string base = "scene" + std::to_string(scene);
        ASSERT_TRUE(group_of.contains(base + "_original.jpg")) << base;
        for (const char* kind : {"copy", "resized", "recompressed", "bright", "rotated"}) {
            const std::string name = base + "_" + kind + ".jpg";
            ASSERT_TRUE(group_of.contains(name)) << name << " is in no group";
            EXPECT_EQ(group_of[name], group_of[base + "_original.jpg"]) << name;
        }
    }
    for (std::uint32_t scene = 21; scene <= 26; ++scene)
        EXPECT_FALSE(group_of.contains("unrelated" + std::to_string(scene) + ".jpg"));
    EXPECT_EQ(s.group_count, s.groups.size());
    std::uint64_t duplicates = 0;
    for (const auto& g : s.groups) duplicates += g.size() - 1;
    EXPECT_EQ(s.duplicate_count, duplicates);
    EXPECT_TRUE(s.entries_by_hash.empty() && s.candidate_entries.empty() && s.hash_tree.empty());
    EXPECT_FALSE(s.search_stopped);
}

// On Linux a name is bytes: photos below a folder whose name is not UTF-8, and a photo whose own
// name is not, are opened by their real path and grouped; their display text is only the label.
TEST_F(SimilarImageSearchTest, NamesThatAreNotUtf8AreSearchedLikeAnyOther) {
    const fs::path latin1 = root_ / "caf\xE9";
    const fs::path in_folder = photo("caf\xE9/scene31.jpg", 31);
    write_file(latin1 / "scene31_copy.jpg", read_file(in_folder));
    const fs::path own_name = photo("\xFF\xFEscene32.jpg", 32);
    const fs::path plain = root_ / "scene32_copy.jpg";
    write_file(plain, read_file(own_name));
    const fs::path both = latin1 / "d\xE9j\xE0_vu.jpg";
    write_file(both, read_file(own_name));
    photo("unrelated.jpg", 33);

    auto s = new_search(3);
    run(s, no_stop_);
    ASSERT_FALSE(s.tool_messages.critical);
    EXPECT_TRUE(s.tool_messages.errors.empty()) << ::testing::PrintToString(s.tool_messages.errors);
    EXPECT_EQ(s.candidate_count, 6u);
    std::set<std::set<fs::path>> groups;
    for (const auto& g : s.groups) {
        std::set<fs::path> paths;
        for (const auto& e : g) paths.insert(e.path);
        groups.insert(paths);
    }
    const std::set<std::set<fs::path>> expected = {{in_folder, latin1 / "scene31_copy.jpg"}, {own_name, plain, both}};
    EXPECT_EQ(groups, expected);
}

// Two Latin-1 names that differ in one byte show the same display text; both photos still count.
TEST_F(SimilarImageSearchTest, NamesThatDisplayAlikeAreTwoPhotos) {
    const fs::path a = photo("caf\xE9.jpg", 34);
    const fs::path b = root_ / "caf\xE8.jpg";
    write_file(b, read_file(a));
    ASSERT_EQ(pel_platform::path_text(a), pel_platform::path_text(b));
    for (bool warm : {false, true}) {
        auto s = new_search(3);
        run(s, no_stop_);
        EXPECT_EQ(s.candidate_count, 2u) << warm;
        ASSERT_EQ(s.groups.size(), 1u) << warm;
        const std::set<fs::path> paths = {s.groups[0][0].path, s.groups[0][1].path};
        EXPECT_EQ(paths, (std::set<fs::path>{a, b})) << warm;
    }
}

// A FIFO named like a photo never holds the search up: the walk keeps regular files only, and
// the loader would refuse it without waiting (the hashing stage's own test shows that). Should
// the search block, the test opens and closes the FIFO, which ends any read, and fails.
TEST_F(SimilarImageSearchTest, AFifoNamedLikeAPhotoDoesNotHoldTheSearchUp) {
    const fs::path fifo = root_ / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path a = photo("a.jpg", 41);
    write_file(root_ / "a_copy.jpg", read_file(a));
    auto s = new_search();
    auto search = std::async(std::launch::async, [&] { run(s, no_stop_); });
    if (search.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the search blocked on a FIFO";
        while (search.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    search.get();
    EXPECT_FALSE(s.search_stopped);
    EXPECT_EQ(s.candidate_count, 2u);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].size(), 2u);
}

TEST_F(SimilarImageSearchTest, SimilarityZeroGroupsOnlyIdenticalHashes) {
    const fs::path a = photo("a.jpg", 3);
    write_file(root_ / "a_copy.jpg", read_file(a));
    ASSERT_TRUE(pel_imaging::write_jpeg(root_ / "a_bright.jpg",
                                                  brightened(pel_test::synthetic_photo(3, 480, 360), 30), 90));
    auto s = new_search(0);
    auto [sender, receiver] = pel_platform::make_channel<ProgressRecord>();
    run(s, no_stop_, sender);
    std::set<ScanStage> stages;
    while (auto r = receiver.try_recv()) stages.insert(r->stage);
    EXPECT_FALSE(stages.contains(ScanStage::SimilarImagesComparingHashes));
    EXPECT_TRUE(stages.contains(ScanStage::CollectingFiles));
    ASSERT_EQ(s.groups.size(), 1u);
    std::set<std::string> names;
    for (const auto& e : s.groups[0]) names.insert(e.path.filename().string());
    EXPECT_TRUE(names.contains("a.jpg") && names.contains("a_copy.jpg"));
}

TEST_F(SimilarImageSearchTest, AFolderWithoutImagesFindsNothing) {
    std::ofstream(root_ / "notes.txt") << "x";
    auto s = new_search();
    run(s, no_stop_);
    EXPECT_FALSE(s.tool_messages.critical);
    EXPECT_FALSE(s.search_stopped);
    EXPECT_EQ(s.candidate_count, 0u);
    EXPECT_TRUE(s.groups.empty());
    EXPECT_EQ(s.duplicate_count + s.group_count, 0u);
}

TEST_F(SimilarImageSearchTest, RefusedStartLeavesTheRecordUnsearched) {
    auto s = new_search();
    s.extension_filter.allowed_extensions = {"gif"};
    photo("a.jpg", 1);
    run(s, no_stop_);
    ASSERT_TRUE(s.tool_messages.critical);
    EXPECT_NE(s.tool_messages.critical->find("were excluded from scan"), std::string::npos);
    EXPECT_FALSE(s.search_stopped);
    EXPECT_EQ(s.candidate_count, 0u);

    auto none = new_search();
    find_similar_images(none, no_stop_, std::nullopt);
    EXPECT_EQ(none.tool_messages.critical, format_core_message("core_cannot_start_scan_no_included_paths"));
}

TEST_F(SimilarImageSearchTest, StopBeforeTheWalkStopsTheSearch) {
    photo("a.jpg", 1);
    auto s = new_search();
    std::atomic<bool> stop{true};
    run(s, stop);
    EXPECT_TRUE(s.search_stopped);
    EXPECT_EQ(s.candidate_count, 0u);
    EXPECT_TRUE(s.groups.empty());
}

// Raises the stop flag when the hashing stage logs that it starts hashing. That line is written on
// the search's own thread, after the walk and the stage's progress thread have started and before
// the first image, so the stop lands inside the stage on every run; a thread watching the
// progress records could see the stage's first record only once the stage was over.
class StopWhenHashingStarts : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit StopWhenHashingStarts(std::atomic<bool>& stop) : stop_(stop) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()) == "hash_images - start hashing images") stop_ = true;
    }
    void flush_() override {}

private:
    std::atomic<bool>& stop_;
};

// Debug lines on, and the sink in place, for one scope.
class LogSinkInPlace {
public:
    explicit LogSinkInPlace(spdlog::sink_ptr sink) : sink_(std::move(sink)) {
        pel_platform::log::set_level(spdlog::level::debug);
        pel_platform::log::add_sink(sink_);
    }
    ~LogSinkInPlace() {
        pel_platform::log::remove_sink(sink_);
        pel_platform::log::set_level(spdlog::level::info);
    }

private:
    spdlog::sink_ptr sink_;
};

// The stop flag raised as soon as the hashing stage starts: the search ends after that stage.
// (The comparison's own stop is tested on the grouping, where it can be set in time.)
TEST_F(SimilarImageSearchTest, StopDuringHashingKeepsWhatWasCollected) {
    for (std::uint32_t i = 0; i < 24; ++i) photo(fmt::format("p{}.jpg", i), i % 12);
    {
        auto s = new_search(3);
        std::atomic<bool> stop{false};
        const LogSinkInPlace stopper(std::make_shared<StopWhenHashingStarts>(stop));
        auto [sender, receiver] = pel_platform::make_channel<ProgressRecord>();
        std::thread drain([receiver = std::move(receiver)]() mutable {
            while (receiver.recv()) {
            }
        });
        {
            std::optional<ProgressSender> progress{std::move(sender)};
            run(s, stop, progress);
        }
        drain.join();
        EXPECT_TRUE(s.search_stopped);
        EXPECT_EQ(s.candidate_count, 24u);
        EXPECT_TRUE(s.groups.empty());
        EXPECT_EQ(s.duplicate_count + s.group_count, 0u);
        EXPECT_GT(s.search_duration.seconds * 1'000'000'000ull + s.search_duration.nanoseconds, 0u);
    }
}

std::set<std::set<std::string>> group_names(const SimilarImageSearch& s) {
    std::set<std::set<std::string>> out;
    for (const auto& group : s.groups) {
        std::set<std::string> names;
        for (const auto& e : group) names.insert(e.path.filename().string());
        out.insert(names);
    }
    return out;
}

// Cached records whose hash has another length than this search's, or none at all, are hashed
// again: the search neither stops on them nor loses their photos.
TEST_F(SimilarImageSearchTest, CachedHashesOfAnotherLengthAreHashedAgain) {
    const fs::path cache =
        fixtures::cache_folder() / build_cache_file_name(8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
    fs::remove(cache);
    for (const char* name : {"a", "b"}) {
        const fs::path p = photo(std::string(name) + ".jpg", name[0] == 'a' ? 1 : 5);
        write_file(root_ / (std::string(name) + "_copy.jpg"), read_file(p));
    }
    auto first = new_search();
    first.cache_enabled = true;
    run(first, no_stop_);
    const std::set<std::set<std::string>> expected = {{"a.jpg", "a_copy.jpg"}, {"b.jpg", "b_copy.jpg"}};
    ASSERT_EQ(group_names(first), expected);

    auto records = decode_binary_cache(read_file(cache));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4u);
    EntriesByPath damaged;
    for (ImagesEntry& e : *records) {
        if (e.path.filename() == "a.jpg") e.hash = {1, 2, 3, 4};
        if (e.path.filename() == "b.jpg") e.hash.clear();
        damaged.emplace(pel_platform::path_text(e.path), e);
    }
    const auto bytes = encode_binary_cache(damaged);
    ASSERT_TRUE(bytes);
    write_file(cache, *bytes);

    auto second = new_search();
    second.cache_enabled = true;
    run(second, no_stop_);
    EXPECT_EQ(group_names(second), expected);
    const auto rewritten = decode_binary_cache(read_file(cache));
    ASSERT_TRUE(rewritten);
    ASSERT_EQ(rewritten->size(), 4u);
    for (const ImagesEntry& e : *rewritten) EXPECT_EQ(e.hash.size(), 8u) << e.path;
    fs::remove(cache);
}

ImagesEntry entry(const char* path, std::uint64_t size) {
    ImagesEntry e;
    e.path = path;
    e.size = size;
    return e;
}

TEST(SimilarImageFilters, SameSizeKeepsTheFirstOfEachSize) {
    SimilarImageSearch s(SimilarImageParams(3, 8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, true));
    s.groups = {{entry("a", 10), entry("b", 10), entry("c", 20)}, {entry("d", 10), entry("e", 10)}};
    exclude_items_with_same_size(s);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0], (std::vector<ImagesEntry>{entry("a", 10), entry("c", 20)}));
}

TEST(SimilarImageFilters, ReferenceSplitKeepsTheLastReference) {
    SimilarImageSearch s(SimilarImageParams(3, 8, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, false));
    s.use_reference_folders = true;
    s.paths.reference_folders = {"/ref"};
    s.paths.reference_files = {"/lib/named.jpg"};
    s.groups = {{entry("/ref/A", 1), entry("/lib/B", 1), entry("/ref/C", 1), entry("/lib/D", 1)},
                {entry("/ref/E", 1), entry("/lib/named.jpg", 1)},
                {entry("/lib/F", 1), entry("/lib/G", 1)}};
    remove_multiple_records_from_reference_folders(s);
    EXPECT_TRUE(s.groups.empty());
    ASSERT_EQ(s.referenced_groups.size(), 1u);
    EXPECT_EQ(s.referenced_groups[0].first, entry("/ref/C", 1));
    EXPECT_EQ(s.referenced_groups[0].second,
              (std::vector<ImagesEntry>{entry("/lib/B", 1), entry("/lib/D", 1)}));
}

TEST(MakeImagesEntries, KeepsOrderAndCopiesTheWalkFields) {
    std::vector<CollectedFile> files = {{"/b", 5, 100}, {"/a\xFF", 7, 200}};
    const auto entries = make_images_entries(files);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "/b");
    // Its display text, then a NUL and its own bytes: a key of its own.
    EXPECT_EQ(entries[1].first, std::string("/a\xEF\xBF\xBD\0/a\xFF", 9));
    EXPECT_EQ(entries[1].second.size, 7u);
    EXPECT_EQ(entries[1].second.modified_date, 200u);
    EXPECT_TRUE(entries[1].second.hash.empty());
}

}  // namespace
}  // namespace quillet_core
