// Volumes that number inodes themselves (sshfs, rclone, the desktop's share mounts: FUSE) give an
// unchanged file or folder a new number once the kernel has forgotten it. These tests run on the
// tests' own FUSE pass-through, which forgets every number on demand, in a mount namespace the
// test process takes before main (see test_support/mount_namespace.h). That takes root and libfuse3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/jpeg_writer.h"
#include "platform/files.h"
#include "src/commands/delete_marked.h"
#include "src/commands/sent_paths.h"
#include "src/commands/wire_format.h"
#include "src/engine/analysis_cache.h"
#include "src/engine/collect.h"
#include "src/engine/emission.h"
#include "src/engine/finder/finder.h"
#include "src/engine/path_rules.h"
#include "src/tests/delete_support.h"
#include "src/tests/group_sink_fixture.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/mount_namespace.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;

[[maybe_unused]] const bool taken_before_main = pel_test::mount_namespace_refusal().empty();

void set_mtime(const fs::path& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

uint64_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

class RenumberedVolume : public pel_app_test::GroupSinkTest {
public:
    RenumberedVolume() : GroupSinkTest("pel_renumbered_") {}

    void SetUp() override {
        ASSERT_TRUE(pel_test::mount_namespace_refusal().empty()) << "needs " << pel_test::mount_namespace_refusal();
        ASSERT_STRNE(PEL_RENUMBERING_FS, "") << "needs libfuse3: install libfuse3-dev and fuse3 (scripts/install-deps.sh)";
        ASSERT_TRUE(fs::exists("/dev/fuse")) << "needs /dev/fuse (the fuse3 package and the fuse kernel module)";
        backing_ = dir_ / "backing";
        mount_ = dir_ / "mnt";
        fs::create_directories(backing_);
        fs::create_directories(mount_);
        mounted_.emplace(std::vector<std::string>{PEL_RENUMBERING_FS, backing_.native(), mount_.native()}, mount_,
                         pel_test::FuseMount::ReadyFd{});
        ASSERT_TRUE(mounted_->error().empty()) << mounted_->error();
    }

    void TearDown() override { mounted_.reset(); }

    // The backing folder mounted a second time, at `mount_point`, by a server of its own.
    std::unique_ptr<pel_test::FuseMount> mount_again(const fs::path& mount_point) const {
        fs::create_directories(mount_point);
        return std::make_unique<pel_test::FuseMount>(
            std::vector<std::string>{PEL_RENUMBERING_FS, backing_.native(), mount_point.native()}, mount_point,
            pel_test::FuseMount::ReadyFd{});
    }

    // Every number the volume gave is forgotten: the next lookup of any path gets a new one.
    void renumber() const {
        struct stat st {};
        (void)::stat((mount_ / ".pel-renumber").c_str(), &st);
    }

    // The precondition of every case: the volume does renumber an unchanged file.
    void expect_renumbering(const fs::path& path) const {
        const uint64_t before = inode_of(path);
        renumber();
        ASSERT_NE(inode_of(path), before) << path << " kept its number: the helper does not renumber";
    }

    fs::path backing_, mount_;
    std::optional<pel_test::FuseMount> mounted_;
};

std::vector<std::string> texts_of(const PathTexts& paths) {
    std::vector<std::string> out;
    for (size_t k = 0; k < paths.size(); ++k) out.push_back(paths.text(k));
    std::sort(out.begin(), out.end());
    return out;
}

void no_progress(std::string_view, uint64_t, uint64_t) {}

// The stat before the read and the one after it differ only in the inode: the files are as they
// were, and their groups stand. Before, every file counted as rewritten while read: no group.
TEST_F(RenumberedVolume, AnExactScanWhoseFilesAreRenumberedWhileReadFindsItsGroups) {
    for (const char* name : {"a.txt", "b.txt"}) ASSERT_TRUE(pel_test::make_file(backing_ / name, "the same bytes"));
    for (const char* name : {"c.txt", "d.txt"}) ASSERT_TRUE(pel_test::make_file(backing_ / name, "other bytes"));
    ASSERT_TRUE(pel_test::make_file(backing_ / "e.txt", "alone"));
    expect_renumbering(mount_ / "a.txt");
    ScanParams params;
    params.file_scope = FileScope::All;
    params.folders = {SourceFolder{mount_.native(), true, true}};
    GroupSink s = sink();
    EntryKeys keys;
    s.entry_keys = &keys;
    {
        GroupEmitter emitter(s);
        hash_exact_groups(
            collect_scan_files(params, cancel_, keys), no_progress, cancel_,
            [&](std::vector<fs::path> paths, std::vector<files::FileStat> stats) {
                renumber();  // and again before the emission compares its stats
                emitter.push(std::move(paths), GroupEmitter::Contents::Identical, std::move(stats));
            },
            [&](const fs::path&) { renumber(); });
        emitter.flush();
    }
    ASSERT_EQ(groups_.groups.size(), 2u) << ::testing::PrintToString(log_.warnings());
    for (const PhotoGroup& group : groups_.groups) EXPECT_EQ(group.files.size(), 2u);
    EXPECT_TRUE(log_.warnings().empty()) << ::testing::PrintToString(log_.warnings());
}

// A folder and its subfolder both chosen: the subfolder's identity is the one the walk took the
// first time, so its files are collected once, however often the volume renumbers in between,
// and a group of its two copies holds each once.
TEST_F(RenumberedVolume, AFolderAndItsSubfolderBothChosenAreWalkedOnce) {
    ASSERT_TRUE(pel_test::make_file(backing_ / "A" / "x.txt", "x"));
    ASSERT_TRUE(pel_test::make_file(backing_ / "A" / "B" / "y.txt", "copy"));
    ASSERT_TRUE(pel_test::make_file(backing_ / "A" / "B" / "z.txt", "copy"));
    expect_renumbering(mount_ / "A" / "B");
    ScanParams params;
    params.file_scope = FileScope::All;
    params.folders = {SourceFolder{(mount_ / "A").native(), true, true},
                      SourceFolder{(mount_ / "A" / "B").native(), true, true}};
    // Every listing forgets every number first.
    const FolderKindLister renumbering_lister = [&](const fs::path& folder, bool follow_link) {
        renumber();
        return files::list_folder_kinds(folder, follow_link);
    };
    EntryKeys keys;
    PathTexts collected = collect_scan_files(params, cancel_, renumbering_lister, keys);
    EXPECT_EQ(texts_of(collected), (std::vector<std::string>{(mount_ / "A" / "B" / "y.txt").native(),
                                                              (mount_ / "A" / "B" / "z.txt").native(),
                                                              (mount_ / "A" / "x.txt").native()}));

    // The emission keys its paths with the walk's identities: the same file has one key however
    // the volume numbers it meanwhile, where a key taken anew follows the renumbering.
    const fs::path y = mount_ / "A" / "B" / "y.txt";
    const std::string first = keys.path_key(y);
    const std::string plain = path_key(y);
    renumber();
    EXPECT_EQ(keys.path_key(y), first);
    EXPECT_NE(path_key(y), plain);

    GroupSink s = sink();
    s.entry_keys = &keys;
    {
        GroupEmitter emitter(s);
        hash_exact_groups(std::move(collected), no_progress, cancel_,
                          [&](std::vector<fs::path> paths, std::vector<files::FileStat> stats) {
                              emitter.push(std::move(paths), GroupEmitter::Contents::Identical, std::move(stats));
                          });
        emitter.flush();
    }
    ASSERT_EQ(groups_.groups.size(), 1u);
    std::set<std::string> paths;
    for (const PhotoRecord& r : groups_.groups[0].files) paths.insert(r.path);
    EXPECT_EQ(paths.size(), groups_.groups[0].files.size());
    EXPECT_EQ(paths.size(), 2u);
}

// The kept analyses and thumbnails are of the photo as it is: a renumbering while a photo is
// analysed, and another between two scans, cost no second decode and no second thumbnail.
TEST_F(RenumberedVolume, TheKeptAnalysesAndThumbnailsStayCurrentAcrossARenumbering) {
    for (const char* name : {"a.jpg", "b.jpg"}) {
        ASSERT_TRUE(pel_imaging::write_jpeg(backing_ / name, pel_test::gradient(320, 240, pel_imaging::PixelLayout::Rgb8), 90));
        set_mtime(backing_ / name, 1'600'000'000);
    }
    expect_renumbering(mount_ / "a.jpg");
    const fs::path cache_file = dir_ / "cache" / std::string(kAnalysisCacheName);
    const std::vector<fs::path> group{mount_ / "a.jpg", mount_ / "b.jpg"};
    std::multiset<std::string> analysed;
    const auto scan = [&] {
        AnalysisCache cache(cache_file);
        std::atomic<uint64_t> counter{0};
        FinishedGroups finished;
        GroupSink s{cancel_, counter, thumbnails_, events_, finished};
        s.analyses = &cache;
        std::mutex mutex;
        {
            GroupEmitter emitter(s, default_photos_ahead(), [&](const fs::path& path, ThumbnailCache& t) {
                {
                    std::lock_guard lock(mutex);
                    analysed.insert(path.filename().string());
                }
                renumber();
                return analyze_photo_quietly(path, t);
            });
            emitter.push(group);
            emitter.flush();
        }
        EXPECT_TRUE(cache.save());
        std::string answer;
        serialize_scan_result(scan_result_of(std::move(finished.groups)), answer);
        return answer;
    };
    const auto thumbnails = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(thumbs_dir_ / "thumbnails")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };

    const std::string first = scan();
    EXPECT_EQ(analysed, (std::multiset<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(thumbnails().size(), 2u);
    const auto made = thumbnails();
    renumber();
    analysed.clear();
    EXPECT_EQ(scan(), first);
    EXPECT_TRUE(analysed.empty()) << ::testing::PrintToString(analysed);
    EXPECT_EQ(thumbnails(), made);
}

// What the delete asks before it removes a file: the renumbered file is the one the scan saw;
// a rewritten one is not, by its size or by its time.
TEST_F(RenumberedVolume, TheDeleteTellsARenumberedFileFromARewrittenOne) {
    ASSERT_TRUE(pel_test::make_file(backing_ / "a.jpg", "the photo"));
    set_mtime(backing_ / "a.jpg", 1'600'000'000);
    const fs::path a = mount_ / "a.jpg";
    const auto at_scan = files::stat_path(a, true);
    ASSERT_TRUE(at_scan.has_value());
    EXPECT_FALSE(at_scan->stable_inode);
    expect_renumbering(a);
    EXPECT_EQ(compare_with_scan(a, *at_scan).state, SinceScan::Unchanged);

    ASSERT_TRUE(pel_test::make_file(backing_ / "a.jpg", "the photo"));  // the same bytes, written anew: another time
    set_mtime(backing_ / "a.jpg", 1'600'000'100);
    EXPECT_EQ(compare_with_scan(a, *at_scan).state, SinceScan::Changed);
    ASSERT_TRUE(pel_test::make_file(backing_ / "a.jpg", "a longer photo"));
    set_mtime(backing_ / "a.jpg", 1'600'000'000);
    EXPECT_EQ(compare_with_scan(a, *at_scan).state, SinceScan::Changed);
}

// A delete after the volume forgot its numbers: the copy of a true pair goes (before, every such
// delete failed as changed since the scan), and one file reached again through a second mount of
// the volume, of another device whose numbers no key ties to the first's, is no copy of itself:
// moved aside, its kept copy goes with it, and it stays.
TEST_F(RenumberedVolume, ADeleteAfterARenumberingTakesTheCopyAndNeverTheFileBySecondPath) {
    using namespace delete_test;
    for (const char* name : {"a.jpg", "a copy.jpg"}) {
        ASSERT_TRUE(pel_test::make_file(backing_ / name, "the photo"));
        set_mtime(backing_ / name, 1'600'000'000);
    }
    const fs::path again = dir_.path() / "again";
    const auto second = mount_again(again);
    ASSERT_TRUE(second->error().empty()) << second->error();
    const fs::path a = mount_ / "a.jpg", copy = mount_ / "a copy.jpg", a_again = again / "a.jpg";
    SentPaths pair, twice;
    send_groups(pair, {{a, copy}});
    send_groups(twice, {{a, a_again}});
    const DeleteSystem share = system_with_share(dir_.path());  // permanent: no Trash is asked of the volume
    Deletions deletions;

    expect_renumbering(copy);
    const DeleteReport removed = delete_job(texts({copy}), pair, deletions, share);
    EXPECT_EQ(removed, (DeleteReport{{copy.native()}, {copy.native()}, {}, {}}))
        << (removed.failed.empty() ? "" : removed.failed[0].code + ": " + removed.failed[0].reason);
    renumber();
    const DeleteReport report = delete_job(texts({a_again}), twice, deletions, share);
    ASSERT_EQ(report.failed.size(), 1u) << ::testing::PrintToString(report.deleted);
    EXPECT_EQ(report.failed[0].code, delete_code::kSameFileTwice);
    EXPECT_EQ(pel_test::read_text(backing_ / "a.jpg"), "the photo");
    EXPECT_FALSE(fs::exists(backing_ / "a copy.jpg"));
}

// The volume mounted twice, each mount of its own device number: a first delete through the one
// moves the file aside and back (its kept copy was the file itself by the other mount); a later
// delete through the other sees only that change of the program's own, and takes the file once a
// true copy stands. Before, the second refused it as changed since the scan.
TEST_F(RenumberedVolume, TheProgramsOwnChangeThroughOneMountIsNotTheUsersThroughTheOther) {
    using namespace delete_test;
    ASSERT_TRUE(pel_test::make_file(backing_ / "a.jpg", "the photo"));
    ASSERT_TRUE(pel_test::make_file(dir_.path() / "here" / "a copy.jpg", "the photo"));
    const fs::path again = dir_.path() / "again";
    const auto second = mount_again(again);
    ASSERT_TRUE(second->error().empty()) << second->error();
    const fs::path one = mount_ / "a.jpg", two = again / "a.jpg", copy = dir_.path() / "here" / "a copy.jpg";
    SentPaths twice, with_copy;
    send_groups(twice, {{two, one}});
    send_groups(with_copy, {{copy, two}});
    struct stat st {};
    ASSERT_EQ(::stat((backing_ / "a.jpg").c_str(), &st), 0);
    pel_app_test::wait_past_change_time(st);
    const DeleteSystem share = system_with_share(dir_.path());
    Deletions deletions;

    const DeleteReport refused = delete_job(texts({one}), twice, deletions, share);
    ASSERT_EQ(refused.failed.size(), 1u);
    EXPECT_EQ(refused.failed[0].code, delete_code::kSameFileTwice);
    ASSERT_NE(record_of(two).seen.ctime_ns, with_copy.find(two.native())->at_scan.ctime_ns)
        << "the move aside and back left the change time as it was";

    EXPECT_EQ(delete_job(texts({two}), with_copy, deletions, share), (DeleteReport{{two.native()}, {two.native()}, {}, {}}));
    EXPECT_FALSE(fs::exists(backing_ / "a.jpg"));
    EXPECT_EQ(pel_test::read_text(copy), "the photo");
}

// A hard link kept beside the marked one on a volume whose numbers tell nothing: the move aside
// moves the kept link's change time, and its bytes, read against the file aside, show it
// unchanged; the marked link goes, the photo stays under the other.
TEST_F(RenumberedVolume, AKeptLinkOfTheMarkedFileHoldsByItsBytes) {
    using namespace delete_test;
    ASSERT_TRUE(pel_test::make_file(backing_ / "a.jpg", "the photo"));
    fs::create_hard_link(backing_ / "a.jpg", backing_ / "b.jpg");
    const fs::path a = mount_ / "a.jpg", b = mount_ / "b.jpg";
    SentPaths sent;
    send_groups(sent, {{a, b}});
    struct stat st {};
    ASSERT_EQ(::stat((backing_ / "a.jpg").c_str(), &st), 0);
    pel_app_test::wait_past_change_time(st);
    Deletions deletions;

    EXPECT_EQ(delete_job(texts({b}), sent, deletions, system_with_share(dir_.path())),
              (DeleteReport{{b.native()}, {b.native()}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(backing_ / "a.jpg"), "the photo");
    EXPECT_FALSE(fs::exists(backing_ / "b.jpg"));
}

}  // namespace
}  // namespace pel_app_lib
