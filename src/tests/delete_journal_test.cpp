// A file's way out and the journal that keeps it: the put back never over a file made in its
// moment, the Trash taken straight from the aside name, and the replay at a start that acts only
// on what the program moved, waits for a volume that is away, and survives torn lines, a second
// open and kills at each step. The test process takes a mount namespace of its own before main
// (its FUSE volumes are nobody else's); that takes root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/aside_journal.h"
#include "platform/aside_name.h"
#include "platform/folder_handle.h"
#include "platform/aside_replay.h"
#include "platform/way_out.h"
#include "src/commands/delete_marked.h"
#include "src/commands/delete_proof.h"
#include "src/tests/delete_support.h"
#include "test_support/mount_namespace.h"

namespace pel_app_lib {
namespace {

using namespace delete_test;
using pel_platform::AsideEntry;
using pel_platform::FolderHandle;
using pel_platform::pending_aside_entries;
using json = nlohmann::json;

// A job of a program of its own: its own turns, journal and changes.
DeleteReport job_alone(std::span<const std::string> paths, const SentPaths& sent, const DeleteSystem& system) {
    Deletions deletions;
    return delete_job(paths, sent, deletions, system);
}
using pel_test::FuseMount;
using pel_test::mount_namespace_refusal;

[[maybe_unused]] const bool taken_before_main = mount_namespace_refusal().empty();

std::vector<std::string> aside_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& n : listing(folder))
        if (n.starts_with(pel_platform::kAsideNamePrefix)) names.push_back(n);
    return names;
}

// The tests' case-insensitive volume over `dir`/fold-source: it refuses rename's no-replace flag.
class FoldVolume {
public:
    explicit FoldVolume(const fs::path& dir) : source_(dir / "fold-source"), volume_(dir / "fold") {
        fs::create_directories(source_);
        const std::string tool = PEL_FOLD_FS;
        if (tool.empty()) {
            error_ = "the case-insensitive test volume needs libfuse3-dev (scripts/install-deps.sh)";
            return;
        }
        mounted_.emplace(std::vector<std::string>{tool, source_.native(), volume_.native()}, volume_);
        error_ = mounted_->error();
    }
    void unmount() { mounted_.reset(); }
    void mount_again() {
        mounted_.emplace(std::vector<std::string>{PEL_FOLD_FS, source_.native(), volume_.native()}, volume_);
        error_ = mounted_->error();
    }
    const fs::path& volume() const { return volume_; }
    const fs::path& source() const { return source_; }
    const std::string& error() const { return error_; }

private:
    fs::path source_, volume_;
    std::optional<FuseMount> mounted_;
    std::string error_;
};

AsideEntry entry_of(const fs::path& folder, std::string name, std::string aside) {
    return recorded_entry(folder, std::move(name), aside, aside);
}

// A file the home Trash holds, and its info file, taken out: the Trash is the test process's own.
void empty_trash_of(const fs::path& own) {
    const auto in_trash = trashed(own);
    if (!in_trash) return;
    std::error_code ec;
    fs::remove(in_trash->file, ec);
    fs::remove(TrashHome::trash_info() / (in_trash->file.filename().native() + ".trashinfo"), ec);
}

void record(const fs::path& journal, const std::vector<AsideEntry>& entries) {
    auto opened = pel_platform::AsideJournal::open(journal);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->record(entries));
}

// ---- The put back ------------------------------------------------------------------------------

// On a volume that refuses the no-replace flag, a file made under the name in the very moment of
// the put back is never overwritten: either the put back took the name first (and the other file
// was refused it) or the other file holds it and the put back says so. A look then a rename lost
// the other file in a few of every hundred tries.
TEST(WayOutPutBack, NeverOverAFileMadeUnderTheNameInItsMoment) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    const fs::path folder = fold.volume() / "photos";
    fs::create_directories(folder);
    auto held = FolderHandle::open(folder);
    ASSERT_TRUE(held);
    const fs::path own = folder / "photo.jpg";
    // Each round the racer tries to make the name from the moment it is told to, until it has it
    // or finds it taken.
    std::atomic<int> go{-1}, finished{-1};
    std::atomic<bool> made{false}, stop{false};
    std::thread racer([&] {
        for (int round = 0; !stop.load(); ++round) {
            while (go.load() < round && !stop.load()) std::this_thread::yield();
            if (stop.load()) return;
            for (;;) {
                const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    if (::write(fd, "theirs", 6) != 6) ADD_FAILURE() << "write";
                    ::close(fd);
                    made.store(true);
                    break;
                }
                if (errno == EEXIST) {
                    made.store(false);
                    break;
                }
            }
            finished.store(round);
        }
    });
    int overwritten = 0, refused = 0;
    constexpr int kRounds = 1500;
    for (int i = 0; i < kRounds; ++i) {
        const std::string aside = ".pelisto-aside-1-" + std::to_string(i) + "-1";
        make_file(folder / aside, "ours");
        std::error_code ec;
        fs::remove(own, ec);
        go.store(i);
        const auto moved = held->rename_noreplace(aside, "photo.jpg");
        while (finished.load() < i) std::this_thread::yield();
        if (moved) {
            // Both had the name: the racer's file is gone under ours.
            if (made.load()) ++overwritten;
            EXPECT_FALSE(fs::exists(folder / aside));
        } else {
            ++refused;
            EXPECT_EQ(moved.error(), EEXIST);
            EXPECT_TRUE(made.load());
            EXPECT_EQ(pel_test::read_text(folder / aside), "ours");
            fs::remove(folder / aside);
        }
    }
    stop.store(true);
    racer.join();
    EXPECT_EQ(overwritten, 0) << "of " << kRounds << " put backs, " << refused << " met a taken name";
}

// A refusal's put back that finds its name taken leaves the file where it is and says so: aside
// in its folder and kept in the journal (for good), or in the volume's Trash with its info file,
// as the desktop shows it (the Trash); the other file stays byte for byte.
TEST(WayOutPutBack, ATakenNameLeavesTheFileWhereItIsAndNamed) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    for (const bool permanent : {true, false}) {
        SCOPED_TRACE(permanent ? "for good" : "the Trash");
        const fs::path journal = tmp / "data" / (permanent ? "permanent" : "trash") / "delete-journal";
        const fs::path copy = fold.volume() / "a" / "copy.jpg", kept = fold.volume() / "b" / "kept.jpg";
        make_file(copy, "the photo");
        make_file(kept, "the photo");
        SentPaths sent;
        send_groups(sent, {{kept, copy}});
        DeleteSystem system = permanent ? system_with_share(fold.volume()) : DeleteSystem{};
        system.journal_file = [&] { return journal; };
        system.checkpoint = [&](DeleteStep step, const fs::path&) {
            if (step != DeleteStep::Aside) return;
            fs::remove(kept);                 // no kept copy stands: the file must go back
            make_file(copy, "another file");  // and its name is taken meanwhile
        };

        RemovalResult result;
        {
            DeleteJournal shared;
            OwnChanges own;
            DeleteProof proof(system, shared, own);
            const auto at_scan = pel_platform::files::stat_path(copy, true);
            ASSERT_TRUE(at_scan);
            const LookAtKept look = [] { return std::vector<KeptState>{KeptState::Gone}; };
            result = proof.remove(copy, *at_scan, look, permanent);
        }

        EXPECT_EQ(pel_test::read_text(copy), "another file");
        const auto pending = pel_platform::pending_aside_entries(journal);
        ASSERT_TRUE(pending);
        if (permanent) {
            EXPECT_EQ(result.code, "not-put-back");
            ASSERT_TRUE(result.left);
            EXPECT_EQ(result.left->folder, copy.parent_path().native());
            EXPECT_EQ(result.left->name, "copy.jpg");
            EXPECT_EQ(pel_test::read_text(copy.parent_path() / result.left->aside), "the photo");
            EXPECT_EQ(*pending, std::vector<AsideEntry>{*result.left});
            fs::remove(copy.parent_path() / result.left->aside);
        } else {
            const fs::path trash = fold.volume() / (".Trash-" + std::to_string(::getuid()));
            EXPECT_EQ(result.code, "left-in-trash");
            EXPECT_EQ(result.reason, left_in_trash_reason("copy.jpg"));
            EXPECT_FALSE(result.left);
            EXPECT_EQ(pel_test::read_text(trash / "files" / "copy.jpg"), "the photo");
            EXPECT_NE(pel_test::read_text(trash / "info" / "copy.jpg.trashinfo").find("\nPath=a/copy.jpg\n"),
                      std::string::npos);
            EXPECT_EQ(*pending, std::vector<AsideEntry>{});
        }
        EXPECT_EQ(aside_names(copy.parent_path()), std::vector<std::string>{});
        fs::remove(copy);
    }
}

// A share that refuses to rename (here a read-only mount of a folder) refuses the file in the
// program's own words: it could not be moved aside, so no copy of it was proved.
TEST(WayOutMoveAside, AVolumeThatRefusesRenamesSaysTheFileCouldNotBeMovedAside) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path source = tmp / "source", read_only = tmp / "read-only";
    make_file(source / "copy.jpg", "the photo");
    make_file(tmp / "kept" / "copy.jpg", "the photo");
    fs::create_directories(read_only);
    ASSERT_EQ(::mount(source.c_str(), read_only.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, read_only.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const fs::path copy = read_only / "copy.jpg";
    {
        SentPaths sent;
        send_groups(sent, {{tmp / "kept" / "copy.jpg", copy}});

        const DeleteReport report = job_alone(texts({copy}), sent, system_with_share(read_only));

        ASSERT_EQ(report.failed.size(), 1u);
        EXPECT_EQ(report.failed[0].code, "not-moved-aside");
        EXPECT_EQ(report.failed[0].reason, not_moved_aside_reason(pel_platform::files::os_error_text(EROFS)));
        EXPECT_EQ(pel_test::read_text(copy), "the photo");
    }
    ASSERT_EQ(::umount2(read_only.c_str(), MNT_DETACH), 0);
}

// ---- A volume without the no-replace flag ------------------------------------------------------

// The colleague's save: a temporary renamed over the name, with the bytes' size and the scan's
// modification time kept (as a sync client does).
void save_over(const fs::path& own, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(own.c_str(), &before), 0);
    const fs::path temporary = own.parent_path() / ".~save.tmp";
    make_file(temporary, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(temporary.c_str(), own.c_str()), 0) << std::strerror(errno);
}

// On a volume that refuses rename's no-replace flag, a colleague saves a new version over the
// marked file's name between the program's steps: as the move leaves the name (between the link
// and the unlink of a move by links, or just before a plain rename). The new version is never
// lost: what the move took is checked against the scan and put back, and the marked file is
// refused as changed. The move by links lost it every time.
TEST(WayOutMoveAside, ANewVersionSavedOverTheNameBetweenTheStepsIsNeverLost) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    for (const bool permanent : {false, true}) {
        SCOPED_TRACE(permanent ? "for good" : "the Trash");
        const fs::path photo = fold.volume() / (permanent ? "share" : "disk") / "IMG_0001.JPG";
        const fs::path kept = fold.volume() / "kept" / (permanent ? "share.jpg" : "disk.jpg");
        make_file(photo, "the scan's version");
        make_file(kept, "the scan's version");
        SentPaths sent;
        send_groups(sent, {{kept, photo}});
        DeleteSystem system = permanent ? system_with_share(fold.volume()) : DeleteSystem{};
        TestCalls calls;
        bool saved = false;
        const auto save = [&] {
            if (saved) return;
            saved = true;
            save_over(photo, "the colleague's one");
        };
        calls.link = [&](int from_dir, const char* from, int to_dir, const char* to) -> std::optional<int> {
            if (saved || photo.filename() != from) return std::nullopt;
            const int linked = ::linkat(from_dir, from, to_dir, to, 0);
            save();
            return linked;
        };
        calls.rename = [&](int, const char* from, int, const char*, unsigned flags) -> std::optional<int> {
            if (flags == 0 && photo.filename() == from) save();
            return std::nullopt;
        };
        system.calls = &calls;

        const DeleteReport report = job_alone(texts({photo}), sent, system);

        ASSERT_TRUE(saved) << "the move never came";
        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{photo.native(), std::string(kChangedSinceScanReason),
                                                      "changed-since-scan"}}}));
        EXPECT_EQ(pel_test::read_text(photo), "the colleague's one");
        EXPECT_EQ(listing(photo.parent_path()), std::vector<std::string>{"IMG_0001.JPG"});
        const fs::path trash = fold.volume() / (".Trash-" + std::to_string(::getuid()));
        EXPECT_EQ(listing(trash / "files"), std::vector<std::string>{});
        EXPECT_EQ(listing(trash / "info"), std::vector<std::string>{});
    }
}

// A volume that refuses both the no-replace flag and hard links (an SFTP server without the
// hard-link extension) still takes deletes, for good and to the Trash: neither move needs a link.
// What must come back and cannot (no link, no no-replace rename) stays where it is and is named.
TEST(WayOutMoveAside, AVolumeWithoutTheFlagNorLinksStillDeletes) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    TestCalls calls;
    calls.link = [](int, const char*, int, const char*) -> std::optional<int> { return call_error(EPERM); };
    for (const bool permanent : {false, true}) {
        SCOPED_TRACE(permanent ? "for good" : "the Trash");
        const fs::path folder = fold.volume() / (permanent ? "share" : "disk");
        const fs::path goes = folder / "goes.jpg", back = folder / "back.jpg", kept = fold.volume() / "kept" / "back.jpg";
        make_file(goes, "goes");
        make_file(back, "comes back");
        make_file(kept, "comes back");
        SentPaths sent;
        send(sent, {goes});
        send_groups(sent, {{kept, back}});
        DeleteSystem system = permanent ? system_with_share(fold.volume()) : DeleteSystem{};
        system.calls = &calls;
        system.checkpoint = [&](DeleteStep step, const fs::path& path) {
            if (step == DeleteStep::Aside && path == back) fs::remove(kept);
        };

        const DeleteReport report = job_alone(texts({goes, back}), sent, system);

        EXPECT_EQ(report.deleted, texts({goes}));
        ASSERT_EQ(report.failed.size(), 1u);
        EXPECT_EQ(report.failed[0].code, permanent ? "not-put-back" : "left-in-trash");
        EXPECT_FALSE(exists_entry(goes));
        EXPECT_FALSE(exists_entry(back));
        const fs::path trash = fold.volume() / (".Trash-" + std::to_string(::getuid()));
        if (permanent) {
            const std::vector<std::string> left = aside_names(folder);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(pel_test::read_text(folder / left[0]), "comes back");
        } else {
            EXPECT_EQ(pel_test::read_text(trash / "files" / "goes.jpg"), "goes");
            EXPECT_EQ(pel_test::read_text(trash / "files" / "back.jpg"), "comes back");
            EXPECT_EQ(listing(trash / "info"), (std::vector<std::string>{"back.jpg.trashinfo", "goes.jpg.trashinfo"}));
        }
    }
}

// A put back on a volume without the flag takes a link and the unlink of the other name. Where
// that unlink does its work and answers ENOENT (a request sent again after its answer was lost),
// the move is done: the file stays under its own name. Undoing it by the unlink of the new name
// left the photo under neither name.
TEST(WayOutPutBack, AnUnlinkThatDidItsWorkAndAnsweredAnErrorUndoesNothing) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    for (const bool permanent : {false, true}) {
        SCOPED_TRACE(permanent ? "for good" : "the Trash");
        const fs::path journal = tmp / (permanent ? "permanent" : "trash") / "delete-journal";
        const fs::path photo = fold.volume() / (permanent ? "share" : "disk") / "photo.jpg";
        const fs::path kept = fold.volume() / "kept" / (permanent ? "share.jpg" : "disk.jpg");
        make_file(photo, "the photo");
        make_file(kept, "the photo");
        SentPaths sent;
        send_groups(sent, {{kept, photo}});
        DeleteSystem system = permanent ? system_with_share(fold.volume()) : DeleteSystem{};
        system.journal_file = [&] { return journal; };
        system.checkpoint = [&](DeleteStep step, const fs::path&) {
            if (step == DeleteStep::Aside) fs::remove(kept);  // the file must go back
        };
        TestCalls calls;
        int answered = 0;
        calls.unlink = [&](int dir, const char* name) -> std::optional<int> {
            const bool moved_name = std::string_view(name).starts_with(".pelisto-aside-") ||
                                    (is_trash_files(dir) && photo.filename() == name);
            if (!moved_name) return std::nullopt;
            ++answered;
            if (::unlinkat(dir, name, 0) != 0) return -1;
            return call_error(ENOENT);
        };
        system.calls = &calls;

        const DeleteReport report = job_alone(texts({photo}), sent, system);

        EXPECT_EQ(answered, 1);
        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{photo.native(), std::string(kKeptPhotoGoneReason), "kept-copy-gone"}}}));
        EXPECT_EQ(pel_test::read_text(photo), "the photo");
        EXPECT_EQ(listing(photo.parent_path()), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(pending_aside_entries(journal)->size(), 0u);
        make_file(kept, "the photo");
    }
}

// ---- The Trash ---------------------------------------------------------------------------------

// The file goes into the Trash straight from its own name, under that name as the desktop lists
// it (no name of ours in files/, which the desktop would hide), numbered where the Trash holds the
// name already; a file made under its name while its proof is made stays.
TEST(WayOutTrash, TheFileGoesUnderItsOwnNameAndAFileMadeUnderItsNameStays) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path photo = tmp / "photos" / "IMG_0001.JPG", other = tmp / "other" / "IMG_0001.JPG";
    make_file(photo, "the photo");
    make_file(other, "another photo");
    SentPaths sent;
    send(sent, {photo, other});
    DeleteSystem system;
    system.checkpoint = [&](DeleteStep step, const fs::path& path) {
        if (step == DeleteStep::BeforeRemoval && path == photo) make_file(photo, "made meanwhile");
    };

    const DeleteReport report = job_alone(texts({photo, other}), sent, system);

    EXPECT_EQ(report, (DeleteReport{{photo.native(), other.native()}, {}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(photo), "made meanwhile");
    const auto in_trash = trashed(photo), other_in_trash = trashed(other);
    ASSERT_TRUE(in_trash);
    ASSERT_TRUE(other_in_trash);
    EXPECT_EQ(pel_test::read_text(in_trash->file), "the photo");
    EXPECT_EQ(in_trash->file, TrashHome::trash_files() / "IMG_0001.JPG");
    EXPECT_EQ(other_in_trash->file, TrashHome::trash_files() / "IMG_0001.2.JPG");
    EXPECT_EQ(aside_names(photo.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(aside_names(TrashHome::trash_files()), std::vector<std::string>{});
    for (const fs::path& p : {photo, other}) empty_trash_of(p);
}

// What a command printed, run with its own session bus (dbus-run-session ends the bus and the
// desktop's services it started with the command); waited on at most `bound`, then ended by its id.
std::string output_of(const std::vector<std::string>& command, std::chrono::seconds bound) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "(exit status " + std::to_string(status) + ")";
    return text;
}

// The desktop's own list of the Trash shows a trashed photo under its own name (a name that
// begins with a dot is hidden from it), numbered where the Trash held the name.
TEST(WayOutTrash, TheDesktopListsTheTrashedFileUnderItsOwnName) {
    ASSERT_EQ(std::system("command -v gio >/dev/null && command -v dbus-run-session >/dev/null && "
                          "test -x /usr/libexec/gvfsd-trash"),
              0)
        << "the desktop's view of the Trash needs gio, dbus-run-session and gvfs (scripts/install-deps.sh)";
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path first = tmp / "a" / "IMG_4711.JPG", second = tmp / "b" / "IMG_4711.JPG";
    make_file(first, "one");
    make_file(second, "two");
    SentPaths sent;
    send(sent, {first, second});

    ASSERT_EQ(job_alone(texts({first, second}), sent, DeleteSystem{}),
              (DeleteReport{{first.native(), second.native()}, {}, {}, {}}));

    const std::string listed =
        output_of({"dbus-run-session", "--", "gio", "list", "trash:///"}, std::chrono::seconds(60));
    std::vector<std::string> names;
    for (size_t at = 0; at < listed.size();) {
        const size_t end = std::min(listed.find('\n', at), listed.size());
        const std::string line = listed.substr(at, end - at);
        if (line.starts_with("IMG_4711")) names.push_back(line.substr(0, line.find('\t')));
        at = end + 1;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_4711.2.JPG", "IMG_4711.JPG"})) << listed;
    for (const fs::path& p : {first, second}) empty_trash_of(p);
}

// An NTFS disk through ntfs-3g refuses rename's no-replace flag, as every libfuse 2 volume does:
// its Trash takes the file all the same (a plain rename onto the name its info file claimed), and a
// file whose proof fails comes back out of it (by a link, and the unlink of its Trash name).
TEST(WayOutTrash, AnNtfsDiskThroughNtfs3gTakesAndGivesBack) {
    NEEDS_MOUNTS();
    ASSERT_EQ(std::system("command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null"), 0)
        << "the NTFS test volume needs ntfs-3g (scripts/install-deps.sh)";
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path image = tmp / "ntfs.img", top = tmp / "ntfs";
    fs::create_directories(top);
    ASSERT_EQ(std::system(("truncate -s 16M '" + image.native() + "' && mkntfs -F -q -f '" + image.native() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const FuseMount mounted({"ntfs-3g", "-o", "no_detach", image.native(), top.native()}, top);
    ASSERT_TRUE(mounted.error().empty()) << mounted.error();
    const fs::path photo = top / "photos" / "IMG_0001.JPG", again = top / "more" / "IMG_0001.JPG";
    const fs::path refused = top / "photos" / "refused.jpg", kept = top / "kept" / "refused.jpg";
    make_file(photo, "the photo");
    make_file(again, "another photo");
    make_file(refused, "a copy");
    make_file(kept, "a copy");
    SentPaths sent;
    send(sent, {photo, again});
    send_groups(sent, {{kept, refused}});
    DeleteSystem system;
    system.checkpoint = [&](DeleteStep step, const fs::path& path) {
        if (step == DeleteStep::Aside && path == refused) fs::remove(kept);
    };

    const DeleteReport report = job_alone(texts({photo, again, refused}), sent, system);

    EXPECT_EQ(report, (DeleteReport{{photo.native(), again.native()},
                                    {},
                                    {},
                                    {{refused.native(), std::string(kKeptPhotoGoneReason), "kept-copy-gone"}}}));
    const fs::path trash = top / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(listing(trash / "files"), (std::vector<std::string>{"IMG_0001.2.JPG", "IMG_0001.JPG"}));
    EXPECT_EQ(listing(trash / "info"),
              (std::vector<std::string>{"IMG_0001.2.JPG.trashinfo", "IMG_0001.JPG.trashinfo"}));
    EXPECT_EQ(pel_test::read_text(trash / "files" / "IMG_0001.JPG"), "the photo");
    EXPECT_NE(pel_test::read_text(trash / "info" / "IMG_0001.2.JPG.trashinfo").find("\nPath=more/IMG_0001.JPG\n"),
              std::string::npos);
    EXPECT_EQ(pel_test::read_text(refused), "a copy");
    EXPECT_EQ(listing(refused.parent_path()), std::vector<std::string>{"refused.jpg"});
}

// ---- The journal's cases -----------------------------------------------------------------------

// A file aside on a volume that is not mounted at the next start (its mount point an empty
// folder) waits in the journal; once the volume is back, a later start puts it back.
TEST(DeleteJournalReplay, AnEntryWaitsWhileItsVolumeIsAway) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = fold.volume() / "photos";
    make_file(folder / ".pelisto-aside-1-0-1", "the photo");
    record(journal, {entry_of(folder, "photo.jpg", ".pelisto-aside-1-0-1")});
    fold.unmount();
    fs::create_directories(folder);  // the empty mount point shows a folder of that path

    const JournalReplay away = replay_delete_journal(journal);

    ASSERT_EQ(away.left.size(), 1u);
    EXPECT_EQ(pending_aside_entries(journal)->size(), 1u);
    fs::remove_all(fold.volume() / "photos");
    fold.mount_again();
    ASSERT_TRUE(fold.error().empty()) << fold.error();

    const JournalReplay back = replay_delete_journal(journal);

    EXPECT_TRUE(back.left.empty());
    EXPECT_EQ(pel_test::read_text(folder / "photo.jpg"), "the photo");
    EXPECT_EQ(pending_aside_entries(journal)->size(), 0u);
}

// A folder link re-pointed elsewhere (the same volume) shows neither name: the entry waits, and
// goes back once the link leads to its folder again.
TEST(DeleteJournalReplay, AnEntryWaitsWhileItsFolderLinkLeadsElsewhere) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path real = tmp / "real", other = tmp / "other", link = tmp / "link";
    fs::create_directories(other);
    make_file(real / ".pelisto-aside-1-0-1", "the photo");
    fs::create_directory_symlink(real, link);
    record(journal, {entry_of(link, "photo.jpg", ".pelisto-aside-1-0-1")});
    fs::remove(link);
    fs::create_directory_symlink(other, link);

    EXPECT_EQ(replay_delete_journal(journal).left.size(), 1u);
    EXPECT_EQ(listing(other), std::vector<std::string>{});

    fs::remove(link);
    fs::create_directory_symlink(real, link);
    EXPECT_TRUE(replay_delete_journal(journal).left.empty());
    EXPECT_EQ(listing(real), std::vector<std::string>{"photo.jpg"});
}

// The Trash road's place ("T FOLDER ASIDE TRASH NAME") is read back, and kept through a
// compaction; an older "T" line without it still reads as on its way into the Trash.
TEST(DeleteJournalReplay, TheTrashsPlaceIsKeptThroughACompaction) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    fs::create_directories(folder);
    AsideEntry placed = entry_of(folder, "a b.jpg", ".pelisto-aside-1-0-1");
    const AsideEntry older = entry_of(folder, "old.jpg", ".pelisto-aside-1-0-2");
    {
        auto opened = pel_platform::AsideJournal::open(journal);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->record(std::vector<AsideEntry>{placed, older}));
        placed.trash = std::make_shared<const pel_platform::TrashPlace>(
            pel_platform::TrashPlace{(tmp / "the Trash").native(), "a b.2.jpg"});
        opened->trashing(placed);
        opened->trashing(older);
        ASSERT_TRUE(opened->compact());
    }

    const auto read = pel_platform::read_aside_journal(journal);

    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].state, pel_platform::AsideState::Trashing);
    ASSERT_TRUE((*read)[0].entry.trash);
    EXPECT_EQ(*(*read)[0].entry.trash, *placed.trash);
    EXPECT_EQ((*read)[1].state, pel_platform::AsideState::Trashing);
    EXPECT_FALSE((*read)[1].entry.trash);
}

// A line torn by a full disk never takes the next entry with it.
TEST(DeleteJournalReplay, ATornLineLeavesTheNextEntryWhole) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    make_file(folder / ".pelisto-aside-1-0-2", "the photo");
    {
        record(journal, {entry_of(folder, "first.jpg", ".pelisto-aside-1-0-1")});
        const std::string text = pel_test::read_text(journal);
        // The same line cut short, as a write that met ENOSPC leaves it.
        pel_test::write_text(journal, text.substr(0, text.size() / 2));
    }
    record(journal, {entry_of(folder, "photo.jpg", ".pelisto-aside-1-0-2")});

    const auto pending = pending_aside_entries(journal);
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ((*pending)[0].name, "photo.jpg");
    replay_delete_journal(journal);
    EXPECT_EQ(pel_test::read_text(folder / "photo.jpg"), "the photo");
}

// The compaction at a job's end skips while another open holds the journal: that open's entries
// and its later appends all stay readable.
TEST(DeleteJournalReplay, TheCompactionSkipsWhileAnotherOpenHoldsTheJournal) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    make_file(folder / ".pelisto-aside-1-0-1", "first");
    make_file(folder / ".pelisto-aside-1-0-2", "second");
    const fs::path photo = tmp / "job" / "photo.jpg";
    make_file(photo, "the photo");
    auto other = pel_platform::AsideJournal::open(journal);
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(other->record(entry_of(folder, "first.jpg", ".pelisto-aside-1-0-1")));
    SentPaths sent;
    send(sent, {photo});
    DeleteSystem system;
    system.journal_file = [&] { return journal; };

    EXPECT_EQ(job_alone(texts({photo}), sent, system), (DeleteReport{{photo.native()}, {}, {}, {}}));
    ASSERT_TRUE(other->record(entry_of(folder, "second.jpg", ".pelisto-aside-1-0-2")));

    const auto pending = pending_aside_entries(journal);
    ASSERT_TRUE(pending);
    std::vector<std::string> names;
    for (const AsideEntry& e : *pending) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"first.jpg", "second.jpg"}));
}

// A job that unwinds while its file is aside writes no "done" for it: the file is put back as the
// way out ends, or the journal keeps it.
TEST(DeleteJournalReplay, AJobThatUnwindsWhileItsFileIsAsideForgetsNothing) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path photo = tmp / "photos" / "photo.jpg";
    make_file(photo, "the photo");
    TestApp app;
    for (const DeleteStep at : {DeleteStep::Aside, DeleteStep::BeforeRemoval}) {
        SentPaths sent;
        send(sent, {photo});
        DeleteSystem system;
        system.journal_file = [&] { return journal; };
        system.checkpoint = [&](DeleteStep step, const fs::path&) {
            if (step == at) throw std::runtime_error("the job broke");
        };

        Deletions deletions;
        const auto answer = delete_marked(app, sent, deletions, json{{"paths", {photo.native()}}}, system);

        ASSERT_FALSE(answer);
        EXPECT_EQ(pel_test::read_text(photo), "the photo");
        EXPECT_EQ(aside_names(photo.parent_path()), std::vector<std::string>{});
    }
}

// Lines the program never wrote move nothing: an aside name not of its form (a user's file), a
// folder under an aside name, names that leave their folder, and a file that is not the one
// recorded.
TEST(DeleteJournalReplay, PlantedLinesMoveNothing) {
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos", elsewhere = tmp / "elsewhere";
    make_file(folder / "holiday.jpg", "a user's file");
    fs::create_directories(folder / ".pelisto-aside-1-0-f0" / "inside");
    make_file(elsewhere / ".pelisto-aside-1-0-9", "from another folder");
    make_file(folder / ".pelisto-aside-1-0-a0", "not the file recorded");
    AsideEntry other_file = entry_of(folder, "other.jpg", ".pelisto-aside-1-0-a0");
    other_file.file.size += 1;
    record(journal, {
                        entry_of(folder, "moved.jpg", "holiday.jpg"),
                        entry_of(folder, "folder.jpg", ".pelisto-aside-1-0-f0"),
                        entry_of(folder, "in.jpg", "../elsewhere/.pelisto-aside-1-0-9"),
                        entry_of(folder, "../out.jpg", "holiday.jpg"),
                        entry_of(folder / ".." / "elsewhere", "up.jpg", ".pelisto-aside-1-0-9"),
                        other_file,
                    });
    {
        // An older line, without what identifies its file.
        FILE* old = std::fopen(journal.c_str(), "a");
        ASSERT_NE(old, nullptr);
        std::fputs(("aside " + folder.native() + " old.jpg holiday.jpg\n").c_str(), old);
        std::fclose(old);
    }
    const auto before_folder = listing(folder), before_elsewhere = listing(elsewhere), before_tmp = listing(tmp.path());

    replay_delete_journal(journal);

    EXPECT_EQ(listing(folder), before_folder);
    EXPECT_EQ(listing(elsewhere), before_elsewhere);
    EXPECT_EQ(listing(tmp.path()), before_tmp);
    EXPECT_EQ(pel_test::read_text(folder / "holiday.jpg"), "a user's file");
}

// A kill between the link and the unlink of a put back leaves the file under both names: its aside
// name is a second name of the file under its own name (one inode; on a FUSE volume, one size and
// times and more than one link), and just goes. Another file of the same size and times under the
// name is no second name: the file stays aside.
TEST(DeleteJournalReplay, AnAsideNameThatIsASecondNameOfTheFileJustGoes) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    FoldVolume fold(tmp.path());
    ASSERT_TRUE(fold.error().empty()) << fold.error();
    const fs::path journal = tmp / "delete-journal";
    struct Case {
        const char* what;
        fs::path folder;
        bool second_name;
    };
    const Case cases[] = {
        {"a plain folder", tmp / "photos", true},
        {"a FUSE volume", fold.volume() / "photos", true},
        {"another file of its size and times", tmp / "others", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string aside = ".pelisto-aside-1-0-1";
        make_file(c.folder / aside, "the photo");
        if (c.second_name) {
            ASSERT_EQ(::link((c.folder / aside).c_str(), (c.folder / "photo.jpg").c_str()), 0) << std::strerror(errno);
        } else {
            make_file(c.folder / "photo.jpg", "the other");
            struct stat st {};
            ASSERT_EQ(::stat((c.folder / aside).c_str(), &st), 0);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, (c.folder / "photo.jpg").c_str(), times, 0), 0);
        }
        fs::remove(journal);
        record(journal, {entry_of(c.folder, "photo.jpg", aside)});

        const JournalReplay replay = replay_delete_journal(journal);

        if (c.second_name) {
            EXPECT_TRUE(replay.left.empty()) << (replay.left.empty() ? "" : replay.left[0].why);
            EXPECT_EQ(listing(c.folder), std::vector<std::string>{"photo.jpg"});
            EXPECT_EQ(pel_test::read_text(c.folder / "photo.jpg"), "the photo");
            EXPECT_EQ(pending_aside_entries(journal)->size(), 0u);
        } else {
            ASSERT_EQ(replay.left.size(), 1u);
            EXPECT_EQ(replay.left[0].why, "its own name is taken by another file");
            EXPECT_EQ(pel_test::read_text(c.folder / aside), "the photo");
            EXPECT_EQ(pel_test::read_text(c.folder / "photo.jpg"), "the other");
        }
    }
}

// ---- Kills -------------------------------------------------------------------------------------

// Info files of the Trash without their file (what the tests' trashed() does not see).
std::vector<std::string> infos_without_file() {
    std::vector<std::string> left;
    for (const std::string& info : listing(TrashHome::trash_info())) {
        const std::string name = info.substr(0, info.size() - std::string_view(".trashinfo").size());
        if (!exists_entry(TrashHome::trash_files() / name)) left.push_back(info);
    }
    return left;
}

// A delete killed at each step of its way out, between the Trash's info file and the move in
// too: the next start leaves no Trash entry without its file and no file hidden; a file whose
// proof did not end comes back out of the Trash, and one whose proof ended stays there.
TEST(DeleteJournalReplay, AKillAtEachStepLeavesNothingHidden) {
    const pel_test::TempDir tmp("pel_journal_");
    enum class At { AfterInfo, AfterMoveIn, BeforeRemoval, ProofDone };
    for (const At at : {At::AfterInfo, At::AfterMoveIn, At::BeforeRemoval, At::ProofDone}) {
        const fs::path dir = tmp / std::to_string(int(at));
        const fs::path journal = dir / "delete-journal";
        const fs::path photo = dir / "photos" / "photo.jpg", kept = dir / "kept" / "photo.jpg";
        const fs::path next = dir / "next" / "next.jpg";
        make_file(photo, "the photo");
        make_file(kept, "the photo");
        make_file(next, "the next one");
        SentPaths sent;
        send_groups(sent, {{kept, photo}});
        send(sent, {next});
        DeleteSystem system;
        system.journal_file = [&] { return journal; };
        system.checkpoint = [&](DeleteStep step, const fs::path& path) {
            if ((step == DeleteStep::BeforeRemoval && at == At::BeforeRemoval) ||
                (step == DeleteStep::BeforeAside && path == next && at == At::ProofDone))
                ::raise(SIGKILL);
        };
        TestCalls calls;
        calls.rename = [&](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) -> std::optional<int> {
            if (!is_trash_files(to_dir)) return std::nullopt;
            if (at == At::AfterInfo) ::raise(SIGKILL);
            const int moved = ::renameat2(from_dir, from, to_dir, to, flags);
            if (at == At::AfterMoveIn) ::raise(SIGKILL);
            return moved;
        };
        system.calls = &calls;
        const pid_t child = ::fork();
        if (child == 0) {
            (void)job_alone(texts({photo, next}), sent, system);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << int(at);
        if (at == At::AfterInfo) {
            ASSERT_EQ(infos_without_file().size(), 1u) << "no info file was written";
        }

        replay_delete_journal(journal);

        const auto in_trash = trashed(photo);
        if (at == At::ProofDone) {
            ASSERT_TRUE(in_trash) << int(at);
            EXPECT_EQ(pel_test::read_text(in_trash->file), "the photo");
            EXPECT_FALSE(exists_entry(photo));
        } else {
            EXPECT_FALSE(in_trash) << int(at) << " a file whose proof did not end is left in the Trash";
            EXPECT_EQ(pel_test::read_text(photo), "the photo") << int(at);
        }
        EXPECT_EQ(infos_without_file(), std::vector<std::string>{}) << int(at);
        EXPECT_EQ(aside_names(photo.parent_path()), std::vector<std::string>{}) << int(at);
        EXPECT_EQ(pending_aside_entries(journal)->size(), 0u) << int(at);
        empty_trash_of(photo);
    }
}

// ---- A volume that does not answer -------------------------------------------------------------

// One entry on a volume whose renames hang is waited on for its bound alone; the volume's other
// entries are left at once, and an entry elsewhere is put back all the same.
TEST(DeleteJournalReplay, AHungVolumeIsWaitedOnForTheBoundAlone) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_journal_");
    const fs::path source = tmp / "gated-source", volume = tmp / "gated", gate = tmp / "gate";
    fs::create_directories(source);
    pel_test::write_text(gate, "hold");
    const std::string tool = PEL_GATE_FS;
    ASSERT_FALSE(tool.empty()) << "the gated test volume needs libfuse3-dev (scripts/install-deps.sh)";
    const FuseMount mounted({tool, source.native(), volume.native(), gate.native()}, volume);
    ASSERT_TRUE(mounted.error().empty()) << mounted.error();
    const fs::path journal = tmp / "delete-journal";
    const fs::path here = tmp / "here";
    make_file(volume / "a" / ".pelisto-aside-1-0-1", "held one");
    make_file(volume / "a" / ".pelisto-aside-1-0-2", "held two");
    make_file(here / ".pelisto-aside-1-0-3", "free");
    record(journal, {entry_of(volume / "a", "1.jpg", ".pelisto-aside-1-0-1"),
                     entry_of(volume / "a", "2.jpg", ".pelisto-aside-1-0-2"), entry_of(here, "3.jpg", ".pelisto-aside-1-0-3")});

    const JournalReplay replay = replay_delete_journal(journal, std::chrono::milliseconds(200));

    ASSERT_EQ(replay.left.size(), 2u);
    EXPECT_EQ(replay.left[0].why, "its volume did not answer");
    EXPECT_EQ(replay.left[1].why, "its volume did not answer");
    EXPECT_EQ(pel_test::read_text(here / "3.jpg"), "free");
    EXPECT_EQ(pending_aside_entries(journal)->size(), 2u);
    fs::remove(gate);
    // The held rename lands once the gate opens: the volume is let go only then.
    for (int i = 0; i < 500 && !fs::exists(volume / "a" / "1.jpg"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace pel_app_lib
