// Folders mounted a second time elsewhere, a volume without a Trash, and a network share. The test
// process takes a mount namespace of its own before main, while it has one thread (a namespace is
// a thread's own, and the pool's threads are made later, in it), so its mounts are nobody else's
// and end with it. That takes root; elsewhere every test says so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/commands/delete_marked.h"
#include "src/commands/delete_preview.h"
#include "src/commands/delete_proof.h"
#include "src/commands/mount_layers.h"
#include "src/commands/volumes.h"
#include "src/engine/collect.h"
#include "src/engine/emission.h"
#include "src/engine/finder/finder.h"
#include "src/engine/finder/similar.h"
#include "src/tests/delete_support.h"
#include "src/tests/group_sink_fixture.h"
#include "test_support/gated_volume.h"
#include "test_support/mount_namespace.h"

namespace pel_app_lib {
namespace {

using namespace delete_test;
using json = nlohmann::json;

using pel_test::FuseMount;
using pel_test::mount_namespace_refusal;

[[maybe_unused]] const bool taken_before_main = mount_namespace_refusal().empty();

bool same_device(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

DeleteFailure refusal(const fs::path& p, std::string_view reason, std::string_view code) {
    return {p.native(), std::string(reason), std::string(code)};
}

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
        if (mount_namespace_refusal().empty()) ::umount2(again_.c_str(), MNT_DETACH);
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
    Deletions deletions;
    const fs::path x = photos_ / "x.jpg", x_again = again_ / "x.jpg";
    const fs::path y = photos_ / "deep" / "y.jpg", y_again = again_ / "deep" / "y.jpg";
    const DeleteSystem share = system_with_share(dir_.path());
    SentPaths sent;
    send_groups(sent, {{x, x_again}});

    EXPECT_EQ(delete_job(texts({x_again}), sent, deletions, share),
              (DeleteReport{{}, {}, {}, {{x_again.native(), std::string(kSameFileTwiceReason), "same-file-twice"}}}));
    EXPECT_EQ(pel_test::read_text(x), "the photo");

    // With a real copy beside them the file may go, by either path, once.
    make_file(photos_ / "y copy.jpg", "another photo");
    send_groups(sent, {{y_again, y, photos_ / "y copy.jpg"}});
    const DeleteReport report = delete_job(texts({y, y_again}), sent, deletions, share);
    EXPECT_EQ(report, (DeleteReport{{y.native()}, {y.native()}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(photos_ / "y copy.jpg"), "another photo");
}

// One folder seen as a second volume of its own device number (a FUSE mirror of it, as one share
// mounted at two places is): a group of one file by both paths never loses it, whichever path is
// marked, to the Trash or for good; a real copy beside it still goes.
TEST_F(Mounts, OneFolderSeenAsAnotherVolumeIsNoKeptCopyOfItself) {
    Deletions deletions;
    const fs::path mirror = dir_ / "mirror";
    const FuseMount mounted({"bindfs", "-f", photos_.native(), mirror.native()}, mirror);
    ASSERT_TRUE(mounted.error().empty()) << mounted.error();
    const fs::path x = photos_ / "x.jpg", x_mirror = mirror / "x.jpg";
    ASSERT_FALSE(same_device(x, x_mirror)) << "the mirror shows another device";
    for (const bool permanent : {false, true}) {
        const DeleteSystem system = permanent ? system_with_share(dir_.path()) : DeleteSystem{};
        for (const auto& [marked, kept] : {std::pair{x, x_mirror}, std::pair{x_mirror, x}}) {
            SentPaths sent;
            send_groups(sent, {{kept, marked}});

            const DeleteReport report = delete_job(texts({marked}), sent, deletions, system);

            EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(marked, kSameFileTwiceReason, "same-file-twice")}}))
                << marked << (permanent ? " permanently" : " to the Trash");
            EXPECT_EQ(pel_test::read_text(x), "the photo");
            EXPECT_EQ(listing_but_trash(photos_), (std::vector<std::string>{"deep", "x.jpg"})) << "nothing left aside";
        }
    }
    // A real copy: the file by the mirror's path goes, once.
    make_file(photos_ / "x copy.jpg", "the photo");
    SentPaths sent;
    send_groups(sent, {{photos_ / "x copy.jpg", x_mirror}});
    const DeleteReport copy_report = delete_job(texts({x_mirror}), sent, deletions, system_with_share(dir_.path()));
    EXPECT_EQ(copy_report, (DeleteReport{{x_mirror.native()}, {x_mirror.native()}, {}, {}}));
    EXPECT_FALSE(exists_entry(x));
    EXPECT_EQ(pel_test::read_text(photos_ / "x copy.jpg"), "the photo");
}

// A case-insensitive volume finds one file by two spellings, with one device and inode: marked by
// either, kept by the other, it stays, under the name it had. The volume refuses rename's
// no-replace flag, so the move aside takes its other road.
TEST_F(Mounts, ACaseInsensitiveVolumeFindsOneFileByTwoSpellings) {
    Deletions deletions;
    const std::string tool = PEL_FOLD_FS;
    ASSERT_FALSE(tool.empty()) << "the case-insensitive test volume needs libfuse3-dev (scripts/install-deps.sh)";
    const fs::path source = dir_ / "fold-source", volume = dir_ / "fold";
    make_file(source / "IMG_0001.JPG", "the photo");
    const FuseMount mounted({tool, source.native(), volume.native()}, volume);
    ASSERT_TRUE(mounted.error().empty()) << mounted.error();
    const fs::path upper = volume / "IMG_0001.JPG", lower = volume / "img_0001.jpg";
    ASSERT_EQ(fs::status(lower).type(), fs::file_type::regular) << "the volume finds the other spelling";
    for (const bool permanent : {false, true}) {
        const DeleteSystem system = permanent ? system_with_share(dir_.path()) : DeleteSystem{};
        for (const auto& [marked, kept] : {std::pair{lower, upper}, std::pair{upper, lower}}) {
            SentPaths sent;
            send_groups(sent, {{kept, marked}});

            const DeleteReport report = delete_job(texts({marked}), sent, deletions, system);

            EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(marked, kSameFileTwiceReason, "same-file-twice")}}))
                << marked << (permanent ? " permanently" : " to the Trash");
            EXPECT_EQ(listing_but_trash(source), std::vector<std::string>{"IMG_0001.JPG"});
            EXPECT_EQ(pel_test::read_text(source / "IMG_0001.JPG"), "the photo");
        }
    }
}

// A file bind-mounted over another name shows the mounted file: one device and inode by both
// paths. Marked by either, it stays, to the Trash or for good: the mount keeps the one, and the
// other is what it shows.
TEST_F(Mounts, AFileMountedOverAnotherNameIsNoCopyOfIt) {
    Deletions deletions;
    const fs::path x = photos_ / "x.jpg", over = dir_ / "elsewhere" / "y.jpg";
    make_file(over, "the name the mount covers");
    ASSERT_EQ(::mount(x.c_str(), over.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    for (const bool permanent : {false, true}) {
        const DeleteSystem system = permanent ? system_with_share(dir_.path()) : DeleteSystem{};
        for (const auto& [marked, kept] : {std::pair{x, over}, std::pair{over, x}}) {
            SentPaths sent;
            send_groups(sent, {{kept, marked}});

            const DeleteReport report = delete_job(texts({marked}), sent, deletions, system);

            EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(marked, kSameFileTwiceReason, "same-file-twice")}}))
                << marked << (permanent ? " permanently" : " to the Trash");
            EXPECT_EQ(pel_test::read_text(x), "the photo");
            EXPECT_EQ(pel_test::read_text(over), "the photo");
            EXPECT_EQ(listing_but_trash(photos_), (std::vector<std::string>{"deep", "x.jpg"}));
        }
    }
    ::umount2(over.c_str(), MNT_DETACH);
}

// A hard link of the marked photo, kept, holds the photo's bytes whatever the link's change
// time says; the marked file mounted over that name (its own link removed) after the first look
// at it shows the same inode, but the name holds nothing once the photo's last link goes. The
// proof's look after the move aside is the one that sees the mount: the photo stays, to the Trash
// or for good. This is the guarantee; the look before the move only spares the move.
TEST(MountsOver, AFileMountedOverItsKeptLinkAfterTheFirstLookStays) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    for (const bool permanent : {false, true}) {
        const fs::path root = tmp / (permanent ? "permanent" : "trash");
        const fs::path photo = root / "a" / "photo.jpg", kept = root / "b" / "kept.jpg";
        make_file(photo, "the photo");
        fs::create_directories(kept.parent_path());
        fs::create_hard_link(photo, kept);
        SentPaths sent;
        send_groups(sent, {{kept, photo}});
        struct stat st {};
        ASSERT_EQ(::stat(photo.c_str(), &st), 0);
        pel_app_test::wait_past_change_time(st);
        DeleteSystem system = permanent ? system_with_share(root) : DeleteSystem{};
        bool mounted = false;
        system.checkpoint = [&](DeleteStep step, const fs::path& p) {
            if (step != DeleteStep::BeforeAside || p != photo) return;
            fs::remove(kept);
            make_file(kept, "");
            mounted = ::mount(photo.c_str(), kept.c_str(), nullptr, MS_BIND, nullptr) == 0;
        };
        Deletions deletions;

        const DeleteReport report = delete_job(texts({photo}), sent, deletions, system);

        ASSERT_TRUE(mounted) << std::strerror(errno);
        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(photo, kKeptPhotoChangedReason, "kept-copy-changed")}}))
            << (permanent ? "permanently" : "to the Trash");
        EXPECT_EQ(::umount2(kept.c_str(), MNT_DETACH), 0);
        EXPECT_EQ(pel_test::read_text(photo), "the photo");
        EXPECT_EQ(listing(photo.parent_path()), std::vector<std::string>{"photo.jpg"});
    }
}

// An overlay shows the files of its lower layer until it copies them up: with the overlay and its
// own layer both chosen, the file by one path is the file by the other, whichever is marked.
TEST(MountsLayers, AnOverlayAndItsOwnLowerLayerAreOneFile) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    const fs::path lower = tmp / "lower layer", upper = tmp / "upper", work = tmp / "work", merged = tmp / "merged";
    make_file(lower / "photo.jpg", "the photo");
    for (const fs::path& p : {upper, work, merged}) fs::create_directories(p);
    const std::string options = "lowerdir=" + lower.native() + ",upperdir=" + upper.native() + ",workdir=" + work.native();
    ASSERT_EQ(::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()), 0) << std::strerror(errno);
    const fs::path in_layer = lower / "photo.jpg", in_overlay = merged / "photo.jpg";
    Deletions deletions;
    for (const auto& [marked, kept] : {std::pair{in_layer, in_overlay}, std::pair{in_overlay, in_layer}}) {
        SentPaths sent;
        send_groups(sent, {{kept, marked}});

        const DeleteReport report = delete_job(texts({marked}), sent, deletions);

        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(marked, kSameFileTwiceReason, "same-file-twice")}}))
            << marked;
        EXPECT_EQ(pel_test::read_text(in_layer), "the photo");
        EXPECT_EQ(pel_test::read_text(in_overlay), "the photo");
    }
    ::umount2(merged.c_str(), MNT_DETACH);
}

// The table's layers: several lower folders, a name with a space (escaped), the upper folder.
TEST(MountsLayers, TheLayersOfAnOverlayAreReadFromTheMountTable) {
    const std::string table =
        "1 0 0:1 / / rw - ext4 /dev/vda rw\n"
        "2 1 0:2 / /m\\040n rw,relatime - overlay overlay rw,lowerdir=/l1:/l\\0402,upperdir=/u,workdir=/w\n";
    const std::vector<OverlayMount> overlays = parse_overlay_mounts(table);
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0].mount_point, "/m n");
    EXPECT_EQ(overlays[0].layers, (std::vector<fs::path>{"/u", "/l1", "/l 2"}));
    EXPECT_TRUE(one_file_by_layers("/l 2/a/b.jpg", "/m n/a/b.jpg", overlays));
    EXPECT_TRUE(one_file_by_layers("/m n/a/b.jpg", "/u/a/b.jpg", overlays));
    EXPECT_FALSE(one_file_by_layers("/m n/a/b.jpg", "/l1/a/c.jpg", overlays));
    EXPECT_FALSE(one_file_by_layers("/w/a/b.jpg", "/m n/a/b.jpg", overlays));
}

// The Trash takes nothing from a folder mounted here by itself: one of the Trash's own volume, or
// of another (an ext4 image). The volume has a Trash all the same, and the user is told so.
TEST(MountsTrash, AFolderMountedHereByItselfIsNotAVolumeWithoutATrash) {
    Deletions deletions;
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    fs::create_directories(tmp / "image");
    const std::string image = (tmp / "volume.img").native();
    ASSERT_EQ(std::system(("truncate -s 16M " + image + " && mkfs.ext4 -q " + image + " && mount -o loop " + image +
                           " " + (tmp / "image").native()).c_str()),
              0)
        << "needs mkfs.ext4 (e2fsprogs) and loop devices";
    struct Case {
        const char* name;
        fs::path folder;
    };
    const Case cases[] = {
        {"a folder of the Trash's volume", tmp / "here" / "photos"},
        {"a folder of another volume", tmp / "image" / "photos"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path place = tmp / fmt::format("bound{}", n++);
        make_file(c.folder / "photo.jpg", "stays");
        bind(c.folder, place);
        const fs::path photo = place / "photo.jpg";
        SentPaths sent;
        send(sent, {photo});

        const DeleteReport report = delete_job(texts({photo}), sent, deletions);

        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(photo, kTrashOtherVolumeReason, "trash-other-volume")}}))
            << c.name;
        EXPECT_EQ(pel_test::read_text(photo), "stays") << c.name;
        EXPECT_EQ(listing(place), std::vector<std::string>{"photo.jpg"}) << c.name;
        ::umount2(place.c_str(), MNT_DETACH);
    }
    ::umount2((tmp / "image").c_str(), MNT_DETACH);
}

// A tmpfs has no Trash: the file stays, the user reads why in the program's words, and the
// desktop's own text is in the log.
TEST(MountsTrash, AVolumeWithoutATrashRefusesInTheProgramsWords) {
    Deletions deletions;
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

    const DeleteReport report = delete_job(texts({photo}), sent, deletions);

    EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{photo.native(), std::string(kNoTrashReason), "no-trash"}}}));
    EXPECT_EQ(pel_test::read_text(photo), "stays");
    const auto warnings = log.warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
        return w.starts_with("no Trash on the volume of " + photo.native() + ": Cannot move to trash: ");
    })) << ::testing::PrintToString(warnings);
    ::umount2(ram.c_str(), MNT_DETACH);
}

// bindfs shows `folder` over itself with the subtype sshfs, so that the host's mount table lists a
// network share there (type fuse.sshfs) holding the folder's files.
class SshfsTypedShare {
public:
    explicit SshfsTypedShare(const fs::path& folder)
        : folder_(folder), server_({"bindfs", "-f", "-o", "subtype=sshfs", folder.native(), folder.native()}, folder) {}

    const std::string& error() const { return server_.error(); }

    std::string type_in_host_table() const {
        std::string type;
        for (const Mount& m : parse_mount_table(read_host_mount_table()))
            if (m.mount_point == folder_.native()) type = m.fs_type;
        return type;
    }

private:
    fs::path folder_;
    FuseMount server_;
};

// On a real share the host's own table decides, with nothing given in its place: the preview
// names the share and the delete removes the copy for good, with nothing in the Trash.
TEST(MountsShare, AFuseShareOfANetworkTypeIsDeletedPermanently) {
    Deletions deletions;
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
    EXPECT_EQ(delete_job(paths, sent, deletions), (DeleteReport{{copy.native()}, {copy.native()}, {}, {}}));
    EXPECT_FALSE(exists_entry(copy));
    EXPECT_EQ(pel_test::read_text(kept), "the pier");
    EXPECT_EQ(trash_count(), trashed);
}

// One share mounted at two places, both chosen, while its server gives each freed name to a new
// file at once: a look through the other mount is answered from what that mount remembers, the
// scan's size and times. The mount table shows one share (one source and type; the second mount
// shows a folder of it), so the file and its "copy" at one place on it are refused before any
// move, by either path; a true copy on the share still goes. Before, the photo was removed for
// good and the server's new file stood in its name.
TEST(MountsShare, OneShareMountedTwiceWhileItsServerRefillsNamesLosesNothing) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    const fs::path server = tmp / "server", one = tmp / "one", two = tmp / "two";
    make_file(server / "2024" / "x.jpg", "the photo");
    make_file(server / "2024" / "x copy.jpg", "the photo");
    // Each mount remembers what it looked at for an hour, as a share's cache may.
    const auto share = [&](const std::string& source, const fs::path& folder, const fs::path& at) {
        fs::create_directories(at);
        return std::make_unique<FuseMount>(
            std::vector<std::string>{"bindfs", "-f", "-o",
                                     "fsname=" + source + ",subtype=sshfs,attr_timeout=3600,entry_timeout=3600",
                                     folder.native(), at.native()},
            at);
    };
    const auto first = share("nas:/photos", server, one);
    ASSERT_TRUE(first->error().empty()) << first->error();
    const auto second = share("nas:/photos/2024", server / "2024", two);  // a folder of it, by itself
    ASSERT_TRUE(second->error().empty()) << second->error();
    const fs::path x_one = one / "2024" / "x.jpg", x_two = two / "x.jpg";
    ASSERT_FALSE(same_device(x_one, x_two));

    for (const auto& [marked, kept] : {std::pair{x_two, x_one}, std::pair{x_one, x_two}}) {
        SentPaths sent;
        send_groups(sent, {{kept, marked}});
        DeleteSystem system;  // the host's table: the share's files go for good
        // The server's program fills the freed name with a file of its own, through the marked
        // file's mount.
        system.checkpoint = [&, refill = marked](DeleteStep step, const fs::path& p) {
            if (step == DeleteStep::Aside && p == refill) pel_test::make_file(refill, "the server's own");
        };
        Deletions deletions;

        const DeleteReport report = delete_job(texts({marked}), sent, deletions, system);

        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {refusal(marked, kSameFileTwiceReason, "same-file-twice")}}))
            << marked;
        EXPECT_EQ(pel_test::read_text(server / "2024" / "x.jpg"), "the photo") << marked;
        EXPECT_EQ(listing(server / "2024"), (std::vector<std::string>{"x copy.jpg", "x.jpg"})) << marked;
    }
    // A true copy on the share, by the other mount: it goes, and the photo stays.
    SentPaths sent;
    send_groups(sent, {{x_one, two / "x copy.jpg"}});
    Deletions deletions;
    EXPECT_EQ(delete_job(texts({two / "x copy.jpg"}), sent, deletions),
              (DeleteReport{{(two / "x copy.jpg").native()}, {(two / "x copy.jpg").native()}, {}, {}}));
    EXPECT_EQ(listing(server / "2024"), std::vector<std::string>{"x.jpg"});
}

// A FUSE volume shows, right after a rename, a change time the kernel set itself, and the
// server's own later. A file an earlier delete moved aside and put back (its removal refused), on
// such a volume and on one without the no-replace rename, is still the scan's for the next delete
// once the cache has passed. Before, every such repeat was refused as changed since the scan. (A
// Trash that refuses the file takes it before anything moves; a file brought back out of the
// Trash is put back by the same step.) On the volume without the flag the put back is a link and
// the removal of the aside name, whose change time the kernel makes up until its cache passes.
TEST(MountsFuse, AFilePutBackOnAFuseVolumeIsStillTheScansForTheNextDelete) {
    NEEDS_MOUNTS();
    const std::string fold_tool = PEL_FOLD_FS;
    ASSERT_FALSE(fold_tool.empty()) << "the case-insensitive test volume needs libfuse3-dev (scripts/install-deps.sh)";
    const pel_test::TempDir tmp("pel_mounts_");
    struct Case {
        const char* name;
        bool fold;  // the volume without the no-replace rename, else bindfs
    };
    for (const Case& c : {Case{"bindfs", false}, Case{"fold", true}}) {
        const fs::path source = tmp / c.name / "source", volume = tmp / c.name / "volume";
        fs::create_directories(source);
        fs::create_directories(volume);
        const FuseMount mounted(c.fold ? std::vector<std::string>{fold_tool, source.native(), volume.native()}
                                       : std::vector<std::string>{"bindfs", "-f", source.native(), volume.native()},
                                volume);
        ASSERT_TRUE(mounted.error().empty()) << mounted.error();
        const fs::path kept = volume / "kept.jpg", copy = volume / "copy.jpg";
        for (const fs::path& p : {kept, copy}) make_file(p, "the photo");
        SentPaths sent;
        send_groups(sent, {{kept, copy}});
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        pel_app_test::wait_past_change_time(st);
        DeleteSystem refusing = system_with_share(volume);
        // The removal refused; the put back's own removal of the aside name (the link road of the
        // volume without the flag) goes through.
        TestCalls calls;
        std::set<std::string> refused;
        calls.unlink = [&refused](int, const char* name) -> std::optional<int> {
            if (std::string_view(name).starts_with(".pelisto-aside-") && refused.insert(name).second)
                return call_error(EPERM);
            return std::nullopt;
        };
        refusing.calls = &calls;
        Deletions deletions;

        const DeleteReport first = delete_job(texts({copy}), sent, deletions, refusing);
        ASSERT_EQ(first.failed.size(), 1u) << c.name;
        ASSERT_EQ(pel_test::read_text(source / "copy.jpg"), "the photo") << c.name;
        // What a look finds once the kernel's cache has passed.
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, copy.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx), 0);

        const DeleteReport again = delete_job(texts({copy}), sent, deletions, system_with_share(volume));
        EXPECT_EQ(again, (DeleteReport{{copy.native()}, {copy.native()}, {}, {}}))
            << c.name << ": " << (again.failed.empty() ? "" : again.failed[0].code);
        EXPECT_FALSE(exists_entry(source / "copy.jpg")) << c.name;
        EXPECT_EQ(pel_test::read_text(source / "kept.jpg"), "the photo") << c.name;
    }
}

// ---- A volume whose renames wait at a gate ------------------------------------------------------

// The tests' gated volume over `dir`/gated-source, with its gate file beside the test's folders.
struct GatedVolume : pel_test::GatedVolume {
    GatedVolume(const fs::path& dir, const std::string& gate_text) : pel_test::GatedVolume(dir, gate_text, PEL_GATE_FS) {}
};

// A delete held on a stuck volume holds back only its own group: another volume's group is
// deleted meanwhile, and a request for the held group waits for it and then finds its copy gone.
TEST(MountsStuck, AStuckVolumeHoldsBackOnlyTheGroupsOnIt) {
    Deletions deletions;
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    GatedVolume gated(tmp.path(), "hold");
    ASSERT_TRUE(gated.error().empty()) << gated.error();
    const fs::path stuck = gated.volume() / "a" / "1.jpg", stuck_kept = gated.volume() / "b" / "1.jpg";
    const fs::path free = tmp / "here" / "a" / "2.jpg", free_kept = tmp / "here" / "b" / "2.jpg";
    for (const fs::path& p : {stuck, stuck_kept}) make_file(p, "the stuck photo");
    for (const fs::path& p : {free, free_kept}) make_file(p, "the free photo");
    SentPaths sent;
    send_groups(sent, {{stuck_kept, stuck}, {free_kept, free}});
    const DeleteSystem on_share = system_with_share(gated.volume());

    auto held = std::async(std::launch::async, [&] { return delete_job(texts({stuck}), sent, deletions, on_share); });
    gated.wait_for_renames(1);  // moving the file aside, at the gate

    auto other = std::async(std::launch::async, [&] { return delete_job(texts({free}), sent, deletions); });
    // Bounded so that the old single turn fails here instead of hanging the run.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the other volume's delete got no answer";
    EXPECT_EQ(other.get(), (DeleteReport{{free.native()}, {}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(free_kept), "the free photo");

    auto same_group = std::async(std::launch::async, [&] { return delete_job(texts({stuck_kept}), sent, deletions, on_share); });
    EXPECT_EQ(same_group.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    gated.open();

    EXPECT_EQ(held.get(), (DeleteReport{{stuck.native()}, {stuck.native()}, {}, {}}));
    EXPECT_EQ(same_group.get(),
              (DeleteReport{{}, {}, {}, {refusal(stuck_kept, kKeptPhotoGoneReason, "kept-copy-gone")}}));
    EXPECT_EQ(pel_test::read_text(stuck_kept), "the stuck photo");
}

// The held looks the gated volume met so far.
size_t looks_held(const fs::path& gate) {
    std::ifstream in(gate.native() + ".looks.log");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// A group whose kept copy lies on a volume that stopped answering: the look gives up after its
// bound, the marked file stays where it is, refused for that, and the job goes on with the next
// group. A closing while such a look waits ends the wait: the job stops before its next file.
TEST(MountsStuck, AKeptCopyOnAVolumeThatDoesNotAnswerIsRefusedAndTheJobGoesOn) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    GatedVolume gated(tmp.path(), "");
    ASSERT_TRUE(gated.error().empty()) << gated.error();
    const fs::path held_kept = gated.volume() / "kept.jpg", marked = tmp / "here" / "a" / "1.jpg";
    const fs::path free_kept = tmp / "here" / "b" / "2.jpg", free_marked = tmp / "here" / "a" / "2.jpg";
    const fs::path marked_later = tmp / "here" / "a" / "3.jpg", free_later = tmp / "here" / "a" / "4.jpg";
    for (const fs::path& p : {held_kept, marked, marked_later}) make_file(p, "the held photo");
    for (const fs::path& p : {free_kept, free_marked, free_later}) make_file(p, "the free photo");
    SentPaths sent, later;
    send_groups(sent, {{held_kept, marked}, {free_kept, free_marked}});
    send_groups(later, {{held_kept, marked_later}, {free_kept, free_later}});
    const fs::path gate = tmp / "gate";
    gated.set_looks("hold");
    DeleteSystem system;
    system.kept_look_bound = std::chrono::seconds(2);
    Deletions deletions;

    auto job = std::async(std::launch::async, [&] { return delete_job(texts({marked, free_marked}), sent, deletions, system); });
    ASSERT_EQ(job.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the look was not bounded";
    EXPECT_EQ(job.get(), (DeleteReport{{free_marked.native()}, {}, {}, {refusal(marked, kKeptCopyNoAnswerReason, "kept-copy-no-answer")}}));
    EXPECT_EQ(listing(marked.parent_path()), (std::vector<std::string>{"1.jpg", "3.jpg", "4.jpg"}));
    EXPECT_EQ(pel_test::read_text(free_kept), "the free photo");

    // Again in a program that closes while the look waits, bounded by a time no test reaches.
    Deletions closing;
    system.kept_look_bound = std::chrono::hours(1);
    TestApp app;
    LogLines log;
    const size_t held_before = looks_held(gate);
    auto command = std::async(std::launch::async, [&] {
        return delete_marked(app, later, closing, json{{"paths", texts({marked_later, free_later})}}, system);
    });
    while (looks_held(gate) == held_before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto closed = std::async(std::launch::async, [&] { closing.close(std::chrono::minutes(1)); });
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the closing waited on the volume";
    ASSERT_EQ(command.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto answer = command.get();
    ASSERT_TRUE(answer) << answer.error();
    // The file whose look the closing cut short is left undone with the next, not blamed on its
    // volume.
    EXPECT_EQ(json::parse(*answer)["failed"], json::array()) << *answer;
    EXPECT_TRUE(exists_entry(free_later));
    const auto warnings = log.messages(spdlog::level::warn);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "delete of marked files cut short: 2 not handled: the program was closing"),
              warnings.end())
        << ::testing::PrintToString(warnings);
    EXPECT_EQ(listing(marked.parent_path()), (std::vector<std::string>{"1.jpg", "3.jpg", "4.jpg"}));
    gated.open();
}

// The tests' pass-through of `source` at `mount_point`, with no gate.
class Mirror {
public:
    Mirror(const fs::path& source, const fs::path& mount_point)
        : mounted_({PEL_GATE_FS, source.native(), mount_point.native(), (mount_point.native() + ".no-gate")},
                   mount_point) {}
    std::string error() const {
        return std::string(PEL_GATE_FS).empty() ? "the tests' FUSE volume needs libfuse3-dev (scripts/install-deps.sh)"
                                                : mounted_.error();
    }

private:
    FuseMount mounted_;
};

// Two jobs at once through a folder and its FUSE mirror, where no entry key ties the one path to
// the other: each marks the file the other keeps. They take turns by the versions of every file
// of the group, so one finds its kept copy gone and the group is never emptied. Each job's Trash
// step waits a while for the other to come as far: only turns keep it from coming.
TEST(MountsStuck, TwoJobsThroughAFolderAndItsMirrorNeverEmptyAGroup) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    const fs::path folder = tmp / "photos", mirror = tmp / "mirror";
    const fs::path a = folder / "a.jpg", b = folder / "b.jpg";
    make_file(a, "the photo");
    make_file(b, "the photo");
    fs::last_write_time(b, fs::last_write_time(a) - std::chrono::hours(1));  // two versions
    fs::create_directories(mirror);
    const Mirror mounted(folder, mirror);
    ASSERT_EQ(mounted.error(), "");
    ASSERT_FALSE(same_device(a, mirror / "a.jpg"));
    SentPaths by_folder, by_mirror;
    send_groups(by_folder, {{a, b}});
    send_groups(by_mirror, {{mirror / "b.jpg", mirror / "a.jpg"}});
    std::mutex mutex;
    std::condition_variable came;
    int at_trash = 0;
    DeleteSystem system;
    TestCalls calls;
    calls.rename = [&](int, const char*, int to_dir, const char*, unsigned) -> std::optional<int> {
        if (!is_trash_files(to_dir)) return std::nullopt;
        std::unique_lock lock(mutex);
        ++at_trash;
        came.notify_all();
        came.wait_for(lock, std::chrono::seconds(2), [&] { return at_trash == 2; });
        return std::nullopt;
    };
    system.calls = &calls;
    Deletions deletions;

    auto one = std::async(std::launch::async, [&] { return delete_job(texts({b}), by_folder, deletions, system); });
    auto two = std::async(std::launch::async, [&] { return delete_job(texts({mirror / "a.jpg"}), by_mirror, deletions, system); });
    const DeleteReport first = one.get(), second = two.get();

    EXPECT_TRUE(exists_entry(a) || exists_entry(b)) << "the group was emptied";
    EXPECT_EQ(first.deleted.size() + second.deleted.size(), 1u);
    EXPECT_EQ(first.failed.size() + second.failed.size(), 1u);
    for (const DeleteReport* r : {&first, &second})
        for (const DeleteFailure& f : r->failed) EXPECT_EQ(f.code, "kept-copy-gone") << f.path;
}

// Killed while the Trash takes a file of the gated volume: its info file written, the file on
// its way in. The dead process's move lands once the volume answers; its proof never ended, so
// the next start brings the file back out under its own name, and no entry without its file stays.
TEST(MountsStuck, AKillWhileTheTrashTakesAFileLeavesNoEntryWithoutItsFile) {
    Deletions deletions;
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_mounts_");
    // The move into the Trash waits.
    GatedVolume gated(tmp.path(), "hold");
    ASSERT_TRUE(gated.error().empty()) << gated.error();
    const fs::path copy = gated.volume() / "a" / "copy.jpg", kept = gated.volume() / "b" / "kept.jpg";
    make_file(copy, "the photo");
    make_file(kept, "the photo");
    const fs::path trash = gated.volume() / (".Trash-" + std::to_string(::getuid()));
    const pid_t child = ::fork();
    if (child == 0) {
        SentPaths sent;
        send_groups(sent, {{kept, copy}});
        (void)delete_job(texts({copy}), sent, deletions);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    gated.wait_for_renames(1);  // the info file written, the file on its way in
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // The dead process's rename in the volume holds the Trash folder until it is let go.
    gated.open();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto entries_without_file = [&] {
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(trash / "info", ec)) {
            const std::string name = e.path().filename().native();
            const auto end = name.find(".trashinfo");
            if (end == std::string::npos || !exists_entry(trash / "files" / name.substr(0, end))) left.push_back(name);
        }
        return left;
    };

    replay_delete_journal(host_aside_journal_file());

    EXPECT_EQ(entries_without_file(), std::vector<std::string>{});
    EXPECT_EQ(pel_test::read_text(kept), "the photo");
    EXPECT_EQ(listing(trash / "files"), std::vector<std::string>{});
    EXPECT_EQ(pel_test::read_text(copy), "the photo");
    EXPECT_EQ(listing(copy.parent_path()), std::vector<std::string>{"copy.jpg"});
}

}  // namespace
}  // namespace pel_app_lib
