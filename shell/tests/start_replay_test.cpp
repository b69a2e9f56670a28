/*
 * Tests replay_beside_window, which runs a journal replay on the thread it returns. When the
 * replay ends, that thread merges the files the replay left aside into the shared list and emits
 * one event carrying the whole list. A held replay shows the caller is not blocked, and empty or
 * throwing replays emit nothing.
 */
#include "shell/start_replay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace pel_shell {
namespace {

using pel_app_lib::LeftAsideFile;
using nlohmann::json;

// emit runs on the replay thread, so the recorded events are guarded by the mutex.
struct Events : pel_app_lib::EventSink {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> sent;
    void emit(std::string_view event, std::string payload) override {
        const std::lock_guard lock(mutex);
        sent.emplace_back(std::string(event), std::move(payload));
    }
};

// A replay held until the test lets it end, as one held by a volume that does not answer.
struct HeldReplay {
    // mutex and cv guard open and started: the replay sets started, and let_go sets open.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool started = false;
    std::vector<LeftAsideFile> left;

    // The returned callable captures this, so the HeldReplay must outlive the replay thread. The
    // callable announces its start, blocks until open, then returns left.
    JournalReplay replay() {
        return [this] {
            std::unique_lock lock(mutex);
            started = true;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
            return left;
        };
    }
    // Setting open under the lock before notifying means a waiter cannot miss it.
    void let_go() {
        const std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(StartReplay, ReturnsWhileTheReplayIsHeldThenTellsThePageTheWholeList) {
    pel_app_lib::LeftAsideFiles left;
    // This entry was added before the replay ended, so it must survive the merge and stay first.
    left.add({"/a", "kept by a job.jpg", ".pelisto-aside-9-k.jpg"});  // a delete's, before the replay ended
    Events events;
    HeldReplay held;
    held.left = {{"/photos", "x.jpg", ".pelisto-aside-1-x.jpg"}, {"/photos/b", "y.jpg", ".pelisto-aside-2-y.jpg"}};
    std::thread thread = replay_beside_window(held.replay(), left, events);
    {
        std::unique_lock lock(held.mutex);
        // Waiting for started makes the checks below run while the replay is truly blocked, not
        // before it began.
        held.cv.wait(lock, [&] { return held.started; });
    }
    // Held: nothing told yet, nothing added.
    EXPECT_EQ(left.list().size(), 1u);
    EXPECT_TRUE(events.sent.empty());
    held.let_go();
    // Joining ensures the emit has happened before events are read.
    thread.join();
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].first, pel_app_lib::kLeftAsideEvent);
    const json list = json::parse(events.sent[0].second);
    // One earlier entry plus two from the replay gives 3, earlier entries first and replay order
    // kept.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "kept by a job.jpg");
    // Each entry carries checked true and gone false, and its key is the folder, a space, and the
    // aside name.
    EXPECT_EQ(list[2], (json{{"folder", "/photos/b"},
                             {"name", "y.jpg"},
                             {"aside", ".pelisto-aside-2-y.jpg"},
                             {"checked", true},
                             {"gone", false},
                             {"key", "/photos/b .pelisto-aside-2-y.jpg"}}));
    // The shared list itself now holds all three, not only the event.
    EXPECT_EQ(left.list().size(), 3u);
}

// A replay that left nothing changes nothing the page shows; one that fails tells nothing either,
// and the process goes on.
TEST(StartReplay, NothingLeftOrAFailedReplayTellsNothing) {
    // The throwing replay must be swallowed, so join returns normally and the test goes on.
    const JournalReplay replays[] = {
        [] { return std::vector<LeftAsideFile>{}; },
        []() -> std::vector<LeftAsideFile> { throw std::runtime_error("no memory"); },
    };
    for (const auto& replay : replays) {
        pel_app_lib::LeftAsideFiles left;
        Events events;
        replay_beside_window(replay, left, events).join();
        EXPECT_TRUE(events.sent.empty());
        EXPECT_TRUE(left.list().empty());
    }
}

}  // namespace
}  // namespace pel_shell
