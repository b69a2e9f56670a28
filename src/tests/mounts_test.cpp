// Folders mounted a second time elsewhere, and a volume without a Trash. The test process takes
// a mount namespace of its own before main, while it has one thread (a namespace is a thread's
// own, and the pool's threads are made later, in it), so its mounts are nobody else's and end
// with it. That takes root; elsewhere every test says so.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/commands/delete_marked.h"
#include "src/engine/collect.h"
#include "src/engine/emission.h"
#include "src/engine/finder/finder.h"
#include "src/engine/finder/similar.h"
#include "src/tests/delete_support.h"
#include "src/tests/group_sink_fixture.h"

namespace pel_app_lib {
namespace {

using namespace delete_test;

// Empty once the namespace is ours; else why not.
const std::string& namespace_refusal() {
    static const std::string refusal = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return "a mount namespace of its own (run as root, with CAP_SYS_ADMIN): " + std::string(std::strerror(errno));
        // Mounts made here must not reach the rest of the system.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "private mounts: " + std::string(std::strerror(errno));
        return std::string();
    }();
    return refusal;
}
[[maybe_unused]] const bool taken_before_main = namespace_refusal().empty();

[[maybe_unused]] ::testing::Environment* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome);

#define NEEDS_MOUNTS()                                                                  \
    if (!namespace_refusal().empty()) GTEST_SKIP() << "needs " << namespace_refusal();

void bind(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << to << ": " << std::strerror(errno);
}

std::vector<std::string> collected(const ScanParams& params) {
    const std::atomic<bool> cancel{false};
    const PathTexts texts = collect_scan_files(params, cancel);
    std::vector<std::string> out;
    for (size_t k = 0; k < texts.size(); ++k) out.push_back(texts.text(k));
    std::sort(out.begin(), out.end());
    return out;
}

class Mounts : public pel_app_test::GroupSinkTest {
public:
    Mounts() : GroupSinkTest("pel_mounts_") {}
    void SetUp() override {
        NEEDS_MOUNTS();
        photos_ = dir_ / "photos";
        again_ = dir_ / "again";
        make_file(photos_ / "x.jpg", "the photo");
        make_file(photos_ / "deep" / "y.jpg", "another photo");
        bind(photos_, again_);
    }
    void TearDown() override {
        if (namespace_refusal().empty()) ::umount2(again_.c_str(), MNT_DETACH);
    }

    fs::path photos_, again_;
};

// Each file once, whichever of its two paths the walk meets first; a folder mounted below itself
// is no endless tree; a file given on its own that the walk found already is not added again.
TEST_F(Mounts, TheCollectionTakesEachFileOnceThroughEitherPath) {
    bind(photos_, photos_ / "deep" / "loop");
    ScanParams params;
    params.file_scope = FileScope::Photos;
    params.folders = {SourceFolder{photos_.native(), true, true}, SourceFolder{again_.native(), true, true}};
    params.files = {(again_ / "x.jpg").native()};

    EXPECT_EQ(collected(params), (std::vector<std::string>{(photos_ / "deep" / "y.jpg").native(), (photos_ / "x.jpg").native()}));
    ::umount2((photos_ / "deep" / "loop").c_str(), MNT_DETACH);
}

// The exact scan offers no file as its own copy: with both paths as sources and one real copy,
// the only group is the photo and its copy.
TEST_F(Mounts, TheExactScanOffersNoFileAsItsOwnCopy) {
    make_file(photos_ / "x copy.jpg", "the photo");
    ScanParams params;
    params.file_scope = FileScope::Photos;
    params.comparison_method = ComparisonMethod::Exact;
    params.folders = {SourceFolder{again_.native(), true, true}, SourceFolder{photos_.native(), true, true}};

    GroupSink s = sink();
    ASSERT_TRUE(find_groups(params, cancel_, [](std::string_view, uint64_t, uint64_t) {}, s));

    ASSERT_EQ(groups_.groups.size(), 1u);
    std::vector<std::string> names;
    for (const PhotoRecord& r : groups_.groups[0].files) names.push_back(r.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"x copy.jpg", "x.jpg"}));
}

// Groups that other roads bring (the similar search walks on its own) lose the second path.
TEST_F(Mounts, AGroupOfOneFileByTwoPathsIsDropped) {
    std::vector<std::vector<quillet_core::ImagesEntry>> raw(1);
    for (const fs::path& p : {photos_ / "x.jpg", again_ / "x.jpg"}) {
        quillet_core::ImagesEntry entry;
        entry.path = p;
        raw[0].push_back(entry);
    }
    EXPECT_TRUE(filter_similar_groups(std::move(raw)).empty());

    GroupSink s = sink();
    {
        GroupEmitter emitter(s, 1);
        emitter.push({photos_ / "x.jpg", again_ / "x.jpg"}, GroupEmitter::Contents::Identical);
        emitter.flush();
    }
    EXPECT_TRUE(groups_.groups.empty());
    const auto warnings = log_.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("(same file reached twice)"), std::string::npos) << warnings[0];
}

// A similar scan over a folder and its bind mount searches the folder once: each photo is hashed
// once, not once by each path (before: "of 4" for 2 photos).
TEST_F(Mounts, ASimilarScanOverAFolderAndItsBindMountHashesEachPhotoOnce) {
    static pel_test::TempDir core_folders("pel_mounts_core_");
    fs::create_directories(core_folders / "cache");
    fs::create_directories(core_folders / "config");
    ::setenv("QUILLET_CACHE_PATH", (core_folders / "cache").c_str(), 1);
    ::setenv("QUILLET_CONFIG_PATH", (core_folders / "config").c_str(), 1);
    ScanParams params;
    params.file_scope = FileScope::Photos;
    params.comparison_method = ComparisonMethod::Similar;
    params.accuracy = Accuracy::Medium;
    params.matching_level = 60;
    params.folders = {SourceFolder{photos_.native(), true, true}, SourceFolder{again_.native(), true, true}};
    EXPECT_EQ(similar_sources(params), (std::vector<fs::path>{photos_}));

    std::mutex mutex;
    std::multiset<std::string> hashed;
    const quillet_core::FileHasher counting = [&](const fs::path& path, const quillet_core::phash::HasherSettings&,
                                                  const std::atomic<bool>&)
        -> std::optional<pel_platform::Expected<quillet_core::FileHash>> {
        std::lock_guard lock(mutex);
        hashed.insert(path.filename().native());
        return pel_platform::unexpected(std::string("not a photo"));
    };
    uint64_t to_hash = 0;
    find_similar_groups_with(
        params, cancel_,
        [&](std::string_view phase, uint64_t, uint64_t total) {
            if (phase == "hashing") to_hash = std::max(to_hash, total);
        },
        [](std::vector<fs::path>) {}, counting);
    EXPECT_EQ(to_hash, 2u);
    EXPECT_EQ(hashed.size(), 2u);
}

// Sent as a group all the same (by a page that was made to), or each on its own: the second path
// is never the kept copy of the first, and a request that names both removes the file once. On a
// network share the removal would be permanent, with no Trash to take it back from.
TEST_F(Mounts, TheDeleteGuardNeverTakesTheSecondPathForAKeptCopy) {
    const fs::path x = photos_ / "x.jpg", x_again = again_ / "x.jpg";
    const fs::path y = photos_ / "deep" / "y.jpg", y_again = again_ / "deep" / "y.jpg";
    const DeleteSystem share = system_with_share(dir_.path());
    SentPaths sent;
    send_groups(sent, {{x, x_again}});

    EXPECT_EQ(delete_job(texts({x_again}), sent, share),
              (DeleteReport{{}, {}, {}, {{x_again.native(), std::string(kKeptPhotoGoneReason)}}}));
    EXPECT_EQ(pel_test::read_text(x), "the photo");

    // With a real copy beside them the file may go, by either path, once.
    make_file(photos_ / "y copy.jpg", "another photo");
    send_groups(sent, {{y_again, y, photos_ / "y copy.jpg"}});
    const DeleteReport report = delete_job(texts({y, y_again}), sent, share);
    EXPECT_EQ(report, (DeleteReport{{y.native()}, {y.native()}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(photos_ / "y copy.jpg"), "another photo");
}

// A tmpfs has no Trash: the file stays, the user reads why in the program's words, and the
// desktop's own text is in the log.
TEST(MountsTrash, AVolumeWithoutATrashRefusesInTheProgramsWords) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    const fs::path ram = tmp / "ram";
    fs::create_directories(ram);
    ASSERT_EQ(::mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    const fs::path photo = ram / "photo.jpg";
    make_file(photo, "stays");
    SentPaths sent;
    send(sent, {photo});
    const pel_app_test::LogCapture log;

    const DeleteReport report = delete_job(texts({photo}), sent);

    EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{photo.native(), std::string(kNoTrashReason)}}}));
    EXPECT_EQ(pel_test::read_text(photo), "stays");
    const auto warnings = log.warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
        return w.starts_with("no Trash on the volume of " + photo.native() + ": Cannot move to trash: ");
    })) << ::testing::PrintToString(warnings);
    ::umount2(ram.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace pel_app_lib
