// Looks at a volume that stopped answering: the tests' gated volume with its looks held, and no
// cache of the kernel's between a look and the volume, so every look reaches the gate and is
// counted there. Each look of a delete, of its preview and of the replay at a start waits at most
// its bound; the volume is asked once, and every later look there is refused at once. The test
// process takes a mount namespace of its own before main (that takes root).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/aside_name.h"
#include "platform/aside_replay.h"
#include "platform/bounded_room.h"
#include "src/commands/delete_marked.h"
#include "src/commands/delete_preview.h"
#include "src/tests/delete_support.h"
#include "test_support/gated_volume.h"
#include "test_support/mount_namespace.h"

extern char** environ;

namespace pel_app_lib {
namespace {

using namespace delete_test;
using json = nlohmann::json;
using pel_test::GatedVolume;

[[maybe_unused]] const bool taken_before_main = pel_test::mount_namespace_refusal().empty();

constexpr auto kBound = std::chrono::milliseconds(500);
// Far beyond every bound of the cases: a job still waiting then is not bounded.
constexpr auto kNoAnswer = std::chrono::seconds(60);

DeleteFailure refusal(const fs::path& p, std::string_view reason, std::string_view code) {
    return {p.native(), std::string(reason), std::string(code)};
}

class HeldVolume : public ::testing::Test {
protected:
    void SetUp() override {
        NEEDS_MOUNTS();
        gated_.emplace(tmp_.path(), "", PEL_GATE_FS, GatedVolume::Cache::None);
        ASSERT_EQ(gated_->error(), "");
        system_.kept_look_bound = kBound;
    }

    // Holds every look at the volume from now on; the looks it met so far.
    size_t hold() {
        gated_->set_looks("hold");
        return gated_->looks_met();
    }
    fs::path held(const std::string& name) const { return gated_->volume() / name; }
    fs::path here(const std::string& name) const { return tmp_ / "here" / name; }

    pel_test::TempDir tmp_{"pel_held_"};
    std::optional<GatedVolume> gated_;
    DeleteSystem system_;
};

// Marked files on a volume that stopped answering, their kept copies beside them, are refused as
// such without a look of the job's waiting longer than its bound: its first look at their folders
// (before anything is recorded) and at the files themselves. A group elsewhere is deleted all the
// same, and the volume meets one look in all.
TEST_F(HeldVolume, MarkedFilesOnAVolumeThatDoesNotAnswerAreRefusedAndTheRestGoes) {
    const std::vector<fs::path> marked = {held("a/1.jpg"), held("b/2.jpg"), held("c/3.jpg")};
    const std::vector<fs::path> kept = {held("keep/1.jpg"), held("keep/2.jpg"), held("keep/3.jpg")};
    const fs::path free_marked = here("a/4.jpg"), free_kept = here("b/4.jpg");
    SentPaths sent;
    for (size_t i = 0; i < marked.size(); ++i) {
        make_file(marked[i], "the held photo");
        make_file(kept[i], "the held photo");
        send_groups(sent, {{kept[i], marked[i]}});
    }
    make_file(free_marked, "the free photo");
    make_file(free_kept, "the free photo");
    send_groups(sent, {{free_kept, free_marked}});
    Deletions deletions;
    const size_t before = hold();

    auto job = std::async(std::launch::async, [&] {
        return delete_job(texts({marked[0], free_marked, marked[1], marked[2]}), sent, deletions, system_);
    });
    ASSERT_EQ(job.wait_for(kNoAnswer), std::future_status::ready) << "a look of the job was not bounded";
    const DeleteReport report = job.get();
    EXPECT_EQ(report.deleted, std::vector<std::string>{free_marked.native()});
    std::vector<DeleteFailure> refused;
    for (const fs::path& p : marked) refused.push_back(refusal(p, kVolumeNoAnswerReason, "volume-no-answer"));
    EXPECT_EQ(report.failed, refused);
    EXPECT_EQ(gated_->looks_met() - before, 1u) << "the volume was asked again after it did not answer";
    gated_->open();
    for (const fs::path& p : marked) EXPECT_EQ(pel_test::read_text(p), "the held photo") << p;
}

// Groups whose kept copies lie on the held volume, their marked files here: each is refused for
// its kept copy, and the volume is asked once, not once a group.
TEST_F(HeldVolume, KeptCopiesOnAVolumeThatDoesNotAnswerAreAskedOnce) {
    SentPaths sent;
    std::vector<fs::path> marked;
    for (int i = 0; i < 4; ++i) {
        const fs::path kept = held("k" + std::to_string(i) + ".jpg"), copy = here(std::to_string(i) + "/m.jpg");
        make_file(kept, "photo " + std::to_string(i));
        make_file(copy, "photo " + std::to_string(i));
        send_groups(sent, {{kept, copy}});
        marked.push_back(copy);
    }
    Deletions deletions;
    const size_t before = hold();

    auto job = std::async(std::launch::async, [&] { return delete_job(texts(marked), sent, deletions, system_); });
    ASSERT_EQ(job.wait_for(kNoAnswer), std::future_status::ready) << "a look at a kept copy was not bounded";
    std::vector<DeleteFailure> refused;
    for (const fs::path& p : marked) refused.push_back(refusal(p, kKeptCopyNoAnswerReason, "kept-copy-no-answer"));
    EXPECT_EQ(job.get(), (DeleteReport{{}, {}, {}, refused}));
    EXPECT_EQ(gated_->looks_met() - before, 1u) << "the volume was asked again after it did not answer";
    for (const fs::path& p : marked) EXPECT_TRUE(exists_entry(p)) << p;
}

// The dialog's check of files below the held volume's top answers within its bound: it counts
// them as ones it cannot tell, names their volume, and tells the rest (a share, a local folder).
// The delete that follows finds the volume known as not answering, and asks it nothing more.
TEST_F(HeldVolume, ThePreviewTellsWhatItCanAndCountsTheFilesItCannot) {
    const fs::path share = tmp_ / "nas";
    const std::vector<fs::path> on_held = {held("a/1.jpg"), held("a/2.jpg"), held("b/3.jpg")};
    const fs::path on_share = share / "s/4.jpg", local = here("x/5.jpg"), kept = here("y/1.jpg");
    for (const fs::path& p : on_held) make_file(p, "a photo");
    for (const fs::path& p : {on_share, local, kept}) make_file(p, "a photo");
    const MountTable mounts = parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                                                "2 1 0:2 / " + share.native() + " rw - nfs4 srv:/a rw\n"
                                                "3 1 0:3 / " + gated_->volume().native() +
                                                " rw - fuse.pel_gate pel_gate rw\n");
    SentPaths sent;
    send_groups(sent, {{kept, on_held[0]}});
    Deletions deletions;
    const std::atomic<bool> closing{false};
    const size_t before = hold();

    const std::vector<std::string> paths = texts({on_held[0], local, on_share, on_held[1], on_held[2]});
    auto preview = std::async(std::launch::async, [&] {
        return delete_preview_job(paths, mounts, PreviewLooks{deletions.room(), kBound, closing});
    });
    ASSERT_EQ(preview.wait_for(kNoAnswer), std::future_status::ready) << "a look of the preview was not bounded";
    EXPECT_EQ(preview.get(), (DeletePreview{1, {share.native() + "/"}, 3, {gated_->volume().native() + "/"}}));
    EXPECT_EQ(gated_->looks_met() - before, 1u) << "the volume was asked once per folder";

    auto job = std::async(std::launch::async, [&] { return delete_job(texts({on_held[0]}), sent, deletions, system_); });
    ASSERT_EQ(job.wait_for(kNoAnswer), std::future_status::ready);
    EXPECT_EQ(job.get(), (DeleteReport{{}, {}, {}, {refusal(on_held[0], kVolumeNoAnswerReason, "volume-no-answer")}}));
    EXPECT_EQ(gated_->looks_met() - before, 1u) << "the delete asked the volume the preview found not answering";
}

// The dialog's check looks once per folder: thirty files in three folders cost the volume what
// one file in each costs.
TEST_F(HeldVolume, ThePreviewLooksOncePerFolder) {
    std::vector<fs::path> one_each, all;
    for (int folder = 0; folder < 3; ++folder)
        for (int file = 0; file < 10; ++file) {
            const fs::path p = held("f" + std::to_string(folder) + "/" + std::to_string(file) + ".jpg");
            make_file(p, "a photo");
            all.push_back(p);
            if (file == 0) one_each.push_back(p);
        }
    const MountTable mounts = parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n3 1 0:3 / " +
                                                gated_->volume().native() + " rw - fuse.pel_gate pel_gate rw\n");
    const auto looks_of = [&](const std::vector<fs::path>& paths) {
        const size_t before = gated_->looks_met();
        EXPECT_EQ(delete_preview_job(texts(paths), mounts), DeletePreview{});
        return gated_->looks_met() - before;
    };
    const size_t per_folder = looks_of(one_each);
    EXPECT_GT(per_folder, 0u);
    EXPECT_EQ(looks_of(all), per_folder);
}

// The replay at a start meets the held volume once for all its entries there, and leaves them for
// a later start.
TEST_F(HeldVolume, TheReplayAsksAVolumeThatDoesNotAnswerOnce) {
    const fs::path journal = tmp_ / "data" / "delete-journal";
    std::vector<pel_platform::AsideEntry> entries;
    for (int i = 0; i < 4; ++i) {
        const fs::path folder = held("f" + std::to_string(i));
        const std::string aside = pel_platform::aside_name(uint64_t(::getpid()), uint64_t(i), 1);
        make_file(folder / aside, "a photo aside");
        entries.push_back(recorded_entry(folder, "IMG_" + std::to_string(i) + ".JPG", aside, aside));
    }
    {
        auto opened = pel_platform::AsideJournal::open(journal);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->record(entries));
    }
    const size_t before = hold();

    auto replay = std::async(std::launch::async, [&] { return pel_platform::replay_aside_journal(journal, kBound); });
    ASSERT_EQ(replay.wait_for(kNoAnswer), std::future_status::ready) << "a look of the replay was not bounded";
    const auto replayed = replay.get();
    ASSERT_TRUE(replayed) << replayed.error();
    ASSERT_EQ(replayed->left.size(), entries.size());
    for (const pel_platform::LeftAside& left : replayed->left) EXPECT_EQ(left.why, "its volume did not answer");
    EXPECT_EQ(gated_->looks_met() - before, 1u) << "the volume was asked again for each entry";
    const auto pending = pel_platform::pending_aside_entries(journal);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->size(), entries.size()) << "an entry left for a later start went from the journal";
}

// The room itself, without a volume: a call that returns is answered; one that does not is left
// after its bound, its volume then refused at once until that call returns; another volume is
// never held by it, and a closing ends a wait.
TEST(BoundedRoom, AVolumeWhoseCallDidNotReturnIsRefusedUntilItDoes) {
    pel_platform::BoundedRoom room;
    int answer = 0;
    EXPECT_TRUE(room.run([&] { answer = 42; }, "/a/", kBound));
    EXPECT_EQ(answer, 42);

    std::promise<void> let_go;
    std::shared_future<void> gate = let_go.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    EXPECT_FALSE(room.run([gate, calls] { ++*calls; gate.wait(); }, "/a/", std::chrono::milliseconds(50)));
    EXPECT_TRUE(room.unanswered("/a/"));
    EXPECT_FALSE(room.run([calls] { ++*calls; }, "/a/", kBound)) << "the volume was asked again";
    EXPECT_TRUE(room.run([calls] { ++*calls; }, "/b/", kBound));
    EXPECT_TRUE(room.run([] {}, "", kBound));
    EXPECT_EQ(calls->load(), 2);

    let_go.set_value();
    while (room.unanswered("/a/")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(room.run([calls] { ++*calls; }, "/a/", kBound)) << "the volume was not asked again once it answered";

    std::promise<void> never;
    std::shared_future<void> held = never.get_future().share();
    std::atomic<bool> closing{false};
    auto waited = std::async(std::launch::async, [&] {
        return room.run([held] { held.wait_for(std::chrono::minutes(5)); }, "/c/", std::chrono::hours(1), closing);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closing = true;
    ASSERT_EQ(waited.wait_for(kNoAnswer), std::future_status::ready) << "the closing did not end the wait";
    EXPECT_FALSE(waited.get());
    never.set_value();
}

// A case that fails while a look waits at a held gate opens every gate: the look returns, and the
// binary ends with its failure instead of waiting on the volume for good. The case is run in a
// child of this test, which fails on purpose there.
constexpr const char* kFailOnPurpose = "PEL_HELD_FAIL_ON_PURPOSE";

TEST_F(HeldVolume, AFailingCaseOpensTheGatesAndEnds) {
    if (std::getenv(kFailOnPurpose) != nullptr) {
        const fs::path photo = held("photo.jpg");
        make_file(photo, "a photo");
        const size_t before = hold();
        // Its destructor waits for the stat: it ends only once the gate is open.
        auto look = std::async(std::launch::async, [photo] {
            struct stat st {};
            return ::stat(photo.c_str(), &st);
        });
        gated_->wait_for_looks(before + 1);
        FAIL() << "failing on purpose while a look waits";
    }
    // The child's folders lie in a tree of its own here, so that its gates can be found.
    const fs::path tree = tmp_ / "child";
    fs::create_directories(tree);
    const fs::path output = tmp_ / "child.txt";
    const std::string self = fs::read_symlink("/proc/self/exe").native();
    const std::string filter = "--gtest_filter=HeldVolume.AFailingCaseOpensTheGatesAndEnds";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::erase_if(env, [](const std::string& e) { return e.starts_with("TMPDIR="); });
    env.push_back(std::string(kFailOnPurpose) + "=1");
    env.push_back("TMPDIR=" + tree.native());
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    int status = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + kNoAnswer;
    while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) {
        // The child's look would hold its end too: its gates are opened here, its servers ended.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == "gate.looks") fs::remove(it->path(), ec);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().native();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string command = pel_test::read_text(entry.path() / "cmdline");
            if (command.find(PEL_GATE_FS) == 0 && command.find(tree.native()) != std::string::npos)
                ::kill(std::stoi(pid), SIGKILL);
        }
    }
    const std::string said = pel_test::read_text(output);
    ASSERT_TRUE(ended) << "the failing case held its binary on the gate:\n" << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << said;
    EXPECT_NE(said.find("failing on purpose while a look waits"), std::string::npos) << said;
}

}  // namespace
}  // namespace pel_app_lib
