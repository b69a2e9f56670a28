// Folders mounted a second time elsewhere, a volume without a Trash, and a network share. The test
// process takes a mount namespace of its own before main, while it has one thread (a namespace is
// a thread's own, and the pool's threads are made later, in it), so its mounts are nobody else's
// and end with it. That takes root; elsewhere every test says so.
#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "src/commands/delete_marked.h"
#include "src/commands/delete_preview.h"
#include "src/commands/volumes.h"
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

// A FUSE server of the test's own: bindfs shows `folder` over itself with the subtype sshfs, so
// that the host's mount table lists a network share there (type fuse.sshfs) holding the folder's
// files. The server runs in the foreground as the test's child and is ended by its id.
class SshfsTypedShare {
public:
    explicit SshfsTypedShare(const fs::path& folder) : folder_(folder) {
        const std::string options = "subtype=sshfs";
        std::vector<char*> argv = {const_cast<char*>("bindfs"), const_cast<char*>("-f"), const_cast<char*>("-o"),
                                   const_cast<char*>(options.c_str()), const_cast<char*>(folder.c_str()),
                                   const_cast<char*>(folder.c_str()), nullptr};
        if (const int e = ::posix_spawnp(&pid_, "bindfs", nullptr, nullptr, argv.data(), environ); e != 0) {
            pid_ = -1;
            error_ = "bindfs could not be started (" + std::string(std::strerror(e)) +
                     "): install bindfs and fuse3 (bash scripts/install-deps.sh does)";
            return;
        }
        // Mounted once the table lists it; a server that ends first failed to mount.
        for (int i = 0; i < 6000; ++i) {
            if (type_in_host_table() == "fuse.sshfs") return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "bindfs ended without mounting " + folder.native();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = "bindfs mounted nothing at " + folder.native();
    }
    ~SshfsTypedShare() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);  // the server unmounts the folder as it ends
        ::waitpid(pid_, nullptr, 0);
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SshfsTypedShare(const SshfsTypedShare&) = delete;
    SshfsTypedShare& operator=(const SshfsTypedShare&) = delete;

    const std::string& error() const { return error_; }

    std::string type_in_host_table() const {
        std::string type;
        for (const Mount& m : parse_mount_table(read_host_mount_table()))
            if (m.mount_point == folder_.native()) type = m.fs_type;
        return type;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    std::string error_;
};

// On a real share the host's own table decides, with nothing given in its place: the preview
// names the share and the delete removes the copy for good, with nothing in the Trash.
TEST(MountsShare, AFuseShareOfANetworkTypeIsDeletedPermanently) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    const fs::path nas = tmp / "nas";
    const fs::path kept = nas / "pier.jpg", copy = nas / "pier copy.jpg";
    make_file(kept, "the pier");
    make_file(copy, "the pier");
    const SshfsTypedShare share(nas);
    ASSERT_EQ(share.error(), "");
    ASSERT_EQ(share.type_in_host_table(), "fuse.sshfs");
    SentPaths sent;
    send_groups(sent, {{kept, copy}});
    const size_t trashed = trash_count();

    const std::vector<std::string> paths = texts({copy});
    EXPECT_EQ(delete_preview_job(paths), (DeletePreview{1, {nas.native() + "/"}}));
    EXPECT_EQ(delete_job(paths, sent), (DeleteReport{{copy.native()}, {copy.native()}, {}, {}}));
    EXPECT_FALSE(exists_entry(copy));
    EXPECT_EQ(pel_test::read_text(kept), "the pier");
    EXPECT_EQ(trash_count(), trashed);
}

}  // namespace
}  // namespace pel_app_lib
