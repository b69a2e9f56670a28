// The delete journal itself: the volume of an entry known again by its file system when the disk
// comes back through another device, the replay that makes no Trash, the lines of earlier forms
// read and kept as they are, a journal or lock of another user refused, a held lock waited for its
// bound alone, and the compaction. The test process takes a mount namespace of its own before
// main (its loop and FUSE mounts are nobody else's); that takes root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/aside_replay.h"
#include "src/commands/delete_marked.h"
#include "src/commands/delete_proof.h"
#include "src/tests/delete_support.h"
#include "test_support/mount_namespace.h"

namespace pel_app_lib {
namespace {

using namespace delete_test;
using pel_platform::AsideEntry;
using pel_platform::AsideJournal;
using pel_platform::HeldJournal;
using pel_platform::pending_aside_entries;
using pel_test::FuseMount;

[[maybe_unused]] const bool taken_before_main = pel_test::mount_namespace_refusal().empty();

constexpr uid_t kOtherUser = 4321;

void record(const fs::path& journal, const std::vector<AsideEntry>& entries) {
    auto opened = AsideJournal::open(journal);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->record(entries));
}

void append_text(const fs::path& file, const std::string& text) {
    FILE* out = std::fopen(file.c_str(), "a");
    ASSERT_NE(out, nullptr) << file;
    std::fputs(text.c_str(), out);
    std::fclose(out);
}

// What a shell command prints, its last line break dropped; empty when it failed.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        if (::pclose(pipe) != 0) out.clear();
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// An image attached to a loop device of its own, detached by its name when it goes.
class Loop {
public:
    explicit Loop(const fs::path& image) : device_(output_of("losetup -f --show '" + image.native() + "'")) {}
    ~Loop() { detach(); }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    void detach() {
        if (!device_.empty() && std::system(("losetup -d " + device_).c_str()) == 0) device_.clear();
    }
    const std::string& device() const { return device_; }

private:
    std::string device_;
};

// ---- The volume ----------------------------------------------------------------------------------

// A disk that comes back through another loop device (another source, another device number), as a
// USB disk plugged in after another one does: its entry is found on it and put back.
TEST(AsideJournalVolume, ADiskBackUnderAnotherLoopDeviceIsFoundAndPutBack) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path image = tmp / "disk.img", dummy = tmp / "dummy.img", top = tmp / "disk";
    fs::create_directories(top);
    ASSERT_EQ(std::system(("truncate -s 16M '" + image.native() + "' && mkfs.ext4 -q '" + image.native() +
                           "' && truncate -s 1M '" + dummy.native() + "'")
                              .c_str()),
              0)
        << "needs mkfs.ext4 (e2fsprogs)";
    std::optional<Loop> first(std::in_place, image);
    const std::string first_device = first->device();
    ASSERT_FALSE(first_device.empty()) << "needs losetup (mount) and loop devices";
    ASSERT_EQ(::mount(first_device.c_str(), top.c_str(), "ext4", 0, nullptr), 0) << std::strerror(errno);
    const fs::path folder = top / "photos";
    make_file(folder / ".pelisto-aside-1-0-1", "the photo");
    const fs::path journal = tmp / "delete-journal";
    record(journal, {recorded_entry(folder, "photo.jpg", ".pelisto-aside-1-0-1", ".pelisto-aside-1-0-1")});
    ASSERT_EQ(::umount2(top.c_str(), 0), 0) << std::strerror(errno);
    first.reset();
    // The number it had goes to another image first.
    const Loop taken(dummy);
    const Loop second(image);
    ASSERT_FALSE(second.device().empty());
    ASSERT_NE(second.device(), first_device);
    ASSERT_EQ(::mount(second.device().c_str(), top.c_str(), "ext4", 0, nullptr), 0) << std::strerror(errno);

    const JournalReplay replay = replay_delete_journal(journal);

    EXPECT_TRUE(replay.left.empty()) << (replay.left.empty() ? "" : replay.left[0].why);
    EXPECT_EQ(pel_test::read_text(folder / "photo.jpg"), "the photo");
    EXPECT_EQ(pending_aside_entries(journal)->size(), 0u);
    ::umount2(top.c_str(), MNT_DETACH);
}

// The replay on a share the program only ever removes from for good looks for no Trash to make:
// after it the share's top holds no .Trash-$uid, whether the entry went back or was gone.
TEST(AsideJournalReplay, MakesNoTrashOnAPermanentShare) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path nas = tmp / "nas";
    make_file(nas / "photos" / ".pelisto-aside-1-0-1", "the photo");
    make_file(nas / "photos" / ".pelisto-aside-1-0-2", "gone soon");
    const FuseMount share({"bindfs", "-f", "-o", "subtype=sshfs", nas.native(), nas.native()}, nas);
    ASSERT_EQ(share.error(), "") << "needs bindfs (scripts/install-deps.sh)";
    const fs::path journal = tmp / "delete-journal";
    record(journal, {recorded_entry(nas / "photos", "photo.jpg", ".pelisto-aside-1-0-1", ".pelisto-aside-1-0-1"),
                     recorded_entry(nas / "photos", "gone.jpg", ".pelisto-aside-1-0-2", ".pelisto-aside-1-0-2")});
    fs::remove(nas / "photos" / ".pelisto-aside-1-0-2");

    const JournalReplay replay = replay_delete_journal(journal);

    EXPECT_TRUE(replay.left.empty());
    EXPECT_EQ(pel_test::read_text(nas / "photos" / "photo.jpg"), "the photo");
    EXPECT_EQ(listing(nas), std::vector<std::string>{"photos"});
}

// ---- The lines ---------------------------------------------------------------------------------

// Lines of the earlier forms are read: the form before the file system's identity is acted on, and
// the oldest (folder and names alone) is shown and never acted on. A rewrite writes each as it
// was: the oldest does not come back with a volume made up for it ("not mounted?"), and a line
// without the file system's identity gets none.
TEST(AsideJournalLines, EarlierFormsAreReadAndKeptAsTheyAreThroughARewrite) {
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    make_file(folder / ".pelisto-aside-1-0-1", "the photo");
    make_file(folder / ".pelisto-aside-1-0-2", "kept aside");
    make_file(folder / "taken.jpg", "another file");
    const AsideEntry back = recorded_entry(folder, "photo.jpg", ".pelisto-aside-1-0-1", ".pelisto-aside-1-0-1");
    const AsideEntry taken = recorded_entry(folder, "taken.jpg", ".pelisto-aside-1-0-2", ".pelisto-aside-1-0-2");
    ASSERT_FALSE(back.volume->fs_id.empty()) << "the test folder's file system tells no identity";
    // As the build before the file system's identity wrote them.
    const auto earlier = [&](const AsideEntry& e) {
        const auto& v = *e.volume;
        return fmt::format("A {} {} {} {} {} {} {} {} {} {} {} .\n", folder.native(), e.name, e.aside, v.source, v.type,
                           v.device, v.folder_inode, v.stable ? 1 : 0, e.file.size, e.file.mtime_ns, e.file.inode);
    };
    const std::string oldest = "aside " + folder.native() + " old.jpg .pelisto-aside-1-0-3\n";
    pel_test::write_text(journal, earlier(back) + earlier(taken) + oldest);

    const JournalReplay first = replay_delete_journal(journal);

    EXPECT_EQ(pel_test::read_text(folder / "photo.jpg"), "the photo");
    ASSERT_EQ(first.left.size(), 2u);
    EXPECT_EQ(first.left[0].why, "its own name is taken by another file");
    EXPECT_EQ(first.left[1].why, "recorded without what identifies its folder and file");
    EXPECT_EQ(pel_test::read_text(journal), earlier(taken) + oldest);

    const JournalReplay again = replay_delete_journal(journal);

    ASSERT_EQ(again.left.size(), 2u);
    EXPECT_EQ(again.left[1].why, "recorded without what identifies its folder and file");
    EXPECT_EQ(pel_test::read_text(journal), earlier(taken) + oldest);
}

// A line of a later form, with fields of its own key this build does not know, is read all the
// same; a field without a key is no line of ours.
TEST(AsideJournalLines, FieldsOfALaterFormAreReadPast) {
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    make_file(folder / ".pelisto-aside-1-0-1", "the photo");
    record(journal, {recorded_entry(folder, "photo.jpg", ".pelisto-aside-1-0-1", ".pelisto-aside-1-0-1")});
    std::string text = pel_test::read_text(journal);
    const std::string line = text.substr(1, text.size() - 4);  // no break before, no end mark
    std::string other = line;
    other.replace(other.find(".pelisto-aside-1-0-1"), 20, ".pelisto-aside-1-0-2");
    pel_test::write_text(journal, line + " later=%2Fsomewhere .\n" + other + " nokey .\n");

    const auto pending = pending_aside_entries(journal);

    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_FALSE((*pending)[0].volume->fs_id.empty());
}

// ---- Another user ------------------------------------------------------------------------------

// A journal, a lock or a folder another user could have swapped or holds is refused, with a reason
// that names it; so is a link in their place. The replay takes none of them either.
TEST(AsideJournalOwner, AnotherUsersFilesAndAFolderOthersWriteAreRefused) {
    const pel_test::TempDir tmp("pel_aside_");
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& journal)> plant;
        std::string reason;  // the end of the refusal, after the journal's folder
    };
    const Case cases[] = {
        {"a folder others can write",
         [](const fs::path& folder, const fs::path&) { ::chmod(folder.c_str(), 0777); },
         " can be written by other users (chmod go-w fixes it)"},
        {"a folder its group can write",
         [](const fs::path& folder, const fs::path&) { ::chmod(folder.c_str(), 0770); },
         " can be written by other users (chmod go-w fixes it)"},
        {"a folder of another user",
         [](const fs::path& folder, const fs::path&) { ASSERT_EQ(::chown(folder.c_str(), kOtherUser, -1), 0); },
         " belongs to another user"},
        {"a lock file of another user",
         [](const fs::path&, const fs::path& journal) {
             pel_test::write_text(journal.native() + ".lock", "");
             ASSERT_EQ(::chown((journal.native() + ".lock").c_str(), kOtherUser, -1), 0);
         },
         "/delete-journal.lock belongs to another user"},
        {"a journal of another user",
         [](const fs::path&, const fs::path& journal) {
             pel_test::write_text(journal, "");
             ASSERT_EQ(::chown(journal.c_str(), kOtherUser, -1), 0);
         },
         "/delete-journal belongs to another user"},
        {"a journal others can write",
         [](const fs::path&, const fs::path& journal) {
             pel_test::write_text(journal, "");
             ::chmod(journal.c_str(), 0666);
         },
         "/delete-journal can be written by other users (chmod go-w fixes it)"},
        {"a lock file that is a link",
         [](const fs::path& folder, const fs::path& journal) {
             pel_test::write_text(folder.parent_path() / "theirs", "");
             fs::create_symlink(folder.parent_path() / "theirs", journal.native() + ".lock");
         },
         "/delete-journal.lock is a link, not a file of the program's"},
        {"a journal that is a link",
         [](const fs::path& folder, const fs::path& journal) {
             pel_test::write_text(folder.parent_path() / "theirs", "");
             fs::create_symlink(folder.parent_path() / "theirs", journal);
         },
         "/delete-journal is a link, not a file of the program's"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = tmp / std::to_string(n++) / "data";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        const fs::path journal = folder / "delete-journal";
        c.plant(folder, journal);

        const auto opened = AsideJournal::open(journal, std::chrono::milliseconds(100));

        ASSERT_FALSE(opened) << c.what;
        const bool about_folder = c.reason.front() == ' ';
        EXPECT_EQ(opened.error(), (about_folder ? "the folder " + folder.native() : folder.native()) + c.reason)
            << c.what;
        // The replay acts on no journal of theirs (the journal made, where it is not, for it to look).
        if (!fs::exists(fs::symlink_status(journal))) pel_test::write_text(journal, "");
        bool in_use = false;
        EXPECT_FALSE(HeldJournal::take(journal, in_use)) << c.what;
    }
}

// A delete whose journal is refused moves nothing and says why, once for each file.
TEST(AsideJournalOwner, ADeleteWithARefusedJournalMovesNothingAndSaysWhy) {
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path folder = tmp / "data";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    const fs::path a = tmp / "photos" / "a.jpg", b = tmp / "photos" / "b.jpg";
    make_file(a, "a");
    make_file(b, "b");
    SentPaths sent;
    send(sent, {a, b});
    DeleteSystem system;
    system.journal_file = [&] { return folder / "delete-journal"; };
    Deletions deletions;

    const DeleteReport report = delete_job(texts({a, b}), sent, deletions, system);

    ASSERT_EQ(report.failed.size(), 2u);
    for (const DeleteFailure& refused : report.failed) {
        EXPECT_EQ(refused.code, "not-moved-aside");
        EXPECT_NE(refused.reason.find("the folder " + folder.native() + " can be written by other users"),
                  std::string::npos)
            << refused.reason;
    }
    EXPECT_EQ(listing(tmp / "photos"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_FALSE(fs::exists(folder / "delete-journal"));
}

// ---- The lock ----------------------------------------------------------------------------------

// A lock another open holds alone is waited for its bound, then refused naming the lock; a replay of
// this process is waited for until it ends.
TEST(AsideJournalLock, AHeldLockIsWaitedForItsBoundAloneAndNamed) {
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path journal = tmp / "delete-journal";
    pel_test::write_text(journal, "");
    {
        const int holder = ::open((journal.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder, 0);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &range), 0);

        auto opening = std::async(std::launch::async, [&] { return AsideJournal::open(journal, std::chrono::milliseconds(300)); });
        const bool answered = opening.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ::close(holder);  // lets a waiting open through
        ASSERT_TRUE(answered) << "the open waits past its bound";
        const auto opened = opening.get();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "the lock " + journal.native() + ".lock is held by another process for more than 0.3 s");
    }
    {
        bool in_use = true;
        auto held = HeldJournal::take(journal, in_use);
        ASSERT_TRUE(held && *held) << (held ? "in use" : held.error());
        auto opening = std::async(std::launch::async, [&] { return AsideJournal::open(journal, std::chrono::milliseconds(10)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held->reset();
        const auto opened = opening.get();
        EXPECT_TRUE(opened) << opened.error();
    }
}

// ---- The compaction ----------------------------------------------------------------------------

// The compaction keeps each pending entry's first record line as it is, in its order, with its
// state; what is done, torn, foreign or a second record of one move goes. Over many pieces of the
// file too.
TEST(AsideJournalCompaction, KeepsThePendingLinesAsTheyAreAndDropsTheRest) {
    const pel_test::TempDir tmp("pel_aside_");
    const fs::path folder = tmp / "photos";
    fs::create_directories(folder);
    const auto entry = [&](int n) {
        return recorded_entry(folder, "p" + std::to_string(n) + ".jpg", ".pelisto-aside-1-0-" + std::to_string(n),
                              "none");
    };
    const fs::path journal = tmp / "delete-journal";
    auto opened = AsideJournal::open(journal);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->record(std::vector<AsideEntry>{entry(1), entry(2), entry(3)}));
    const std::string recorded = pel_test::read_text(journal);
    append_text(journal, "aside " + folder.native() + " old.jpg .pelisto-aside-1-0-4\n");
    append_text(journal, "A torn line\nnot ours at all .\n");
    AsideEntry again = entry(1);
    again.name = "other.jpg";
    ASSERT_TRUE(opened->record(again));
    opened->done(entry(2));
    opened->trashing(entry(3));
    // Many more, half of them done, over several pieces of the file.
    std::vector<AsideEntry> many;
    for (int n = 100; n < 3100; ++n) many.push_back(entry(n));
    ASSERT_TRUE(opened->record(std::span<const AsideEntry>(many)));
    for (int n = 100; n < 3100; n += 2) opened->done(entry(n));
    append_text(journal, "A cut short");

    const auto compacted = opened->compact();
    ASSERT_TRUE(compacted) << compacted.error();
    EXPECT_TRUE(*compacted);

    const std::string text = pel_test::read_text(journal);
    const std::string line1 = recorded.substr(1, recorded.find('\n', 1));
    const size_t at3 = recorded.find("\nA " + folder.native() + " p3.jpg");
    const std::string line3 = recorded.substr(at3 + 1, recorded.find('\n', at3 + 1) - at3);
    std::string expected = line1 + line3 + "T " + folder.native() + " .pelisto-aside-1-0-3 .\n" + "aside " +
                           folder.native() + " old.jpg .pelisto-aside-1-0-4\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    const auto pending = pending_aside_entries(journal);
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 3u + 1500u);
    EXPECT_EQ((*pending)[0], entry(1));
    EXPECT_EQ((*pending)[0].name, "p1.jpg");
    for (size_t i = 0; i < 1500; ++i) EXPECT_EQ((*pending)[3 + i], entry(101 + 2 * int(i))) << i;
    // Appends go on into the new file.
    ASSERT_TRUE(opened->record(entry(9000)));
    EXPECT_EQ(pending_aside_entries(journal)->size(), 3u + 1501u);
}

}  // namespace
}  // namespace pel_app_lib
