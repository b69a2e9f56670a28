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

#include <atomic>
#include <chrono>
#include <cstdio>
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
    std::error_code ec;
    fs::remove(TrashHome::trash_files() / "IMG_0001.JPG", ec);
    fs::remove(TrashHome::trash_files() / "IMG_0001.2.JPG", ec);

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
        std::error_code ec;
        if (in_trash) fs::remove(in_trash->file, ec);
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
