#include "src/engine/emission.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "imaging/jpeg_writer.h"
#include "platform/path_text.h"
#include "src/tests/engine_support.h"
#include "src/tests/group_sink_fixture.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using namespace std::chrono_literals;
using Ids = std::vector<std::vector<std::string>>;

// The real analysis, the files the test holds kept back until it lets them go, so that groups
// finish their analyses in another order than the one they were handed over in.
class HeldAnalyser {
public:
    void hold(const fs::path& path) { held_.insert(path); }

    QuietPhotoAnalyzer analyser() {
        return [this](const fs::path& path, ThumbnailCache& thumbnails) {
            if (held_.count(path)) {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, 20s, [&] { return released_; });
            }
            auto analysed = analyze_photo_quietly(path, thumbnails);
            std::lock_guard lock(mutex_);
            finished_.push_back(path.filename().string());
            changed_.notify_all();
            return analysed;
        };
    }
    // Waits until the analyses of these files have ended; false when they did not within 20 s.
    bool wait_for(const std::vector<std::string>& names) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                return std::find(finished_.begin(), finished_.end(), name) != finished_.end();
            });
        });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // File names in the order their analyses ended.
    std::vector<std::string> finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    std::set<fs::path> held_;  // read only while analyses run
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::string> finished_;
};

// Three workers whatever the machine: two held on the first group's photos, one for the rest.
struct ThreeWorkers {
    tbb::global_control threads{tbb::global_control::max_allowed_parallelism, 4};
    tbb::task_arena arena{3, 0};
};

class GroupEmitterTest : public pel_app_test::GroupSinkTest {
protected:
    GroupEmitterTest() : GroupSinkTest("group_emitter_test_") {}

    fs::path photo(const std::string& name, uint32_t w, uint32_t h) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_imaging::write_jpeg(path, pel_test::gradient(w, h, pel_imaging::PixelLayout::Rgb8), 90));
        return path;
    }
    fs::path file(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_test::write_text(path, text));
        return path;
    }
    // The ids of the files of every "scan-group" event, in the order sent.
    Ids event_ids() {
        std::lock_guard lock(events_.mutex);
        Ids out;
        for (const auto& [name, payload] : events_.events) {
            EXPECT_EQ(name, "scan-group");
            const auto group = nlohmann::json::parse(payload);
            out.emplace_back();
            for (const auto& f : group["files"]) out.back().push_back(f["id"]);
        }
        return out;
    }
    Ids finished_ids() const { return pel_app_test::group_fields(groups_, &PhotoRecord::id); }
    std::vector<std::vector<std::string>> finished_names() const {
        return pel_app_test::group_fields(groups_, &PhotoRecord::name);
    }
};

TEST_F(GroupEmitterTest, GroupsAnalysedOutOfTurnAreEmittedInTheirOrderWithTheirNumbers) {
    // The first group is the slowest to analyse and the last the quickest; best photos sit at
    // different positions so that the ids show the positions survive.
    const std::vector<std::vector<fs::path>> groups = {
        {photo("a0.jpg", 64, 48), photo("a1.jpg", 128, 96)},
        {photo("b0.jpg", 160, 120), photo("b1.jpg", 64, 48), photo("b2.jpg", 96, 72)},
        {photo("c0.jpg", 64, 48), photo("c1.jpg", 64, 48)},
        {photo("d0.jpg", 32, 24), photo("d1.jpg", 48, 36), photo("d2.jpg", 200, 150)},
    };
    // The third group's two photos are equal in every measure, their times too, so the first
    // one is the best whatever the clock read while they were written.
    fs::last_write_time(groups[2][1], fs::last_write_time(groups[2][0]));
    HeldAnalyser held;
    for (const auto& p : groups[0]) held.hold(p);
    ThreeWorkers workers;
    {
        GroupSink s = sink();
        GroupEmitter emitter(s, 100, held.analyser(), &workers.arena);
        for (const auto& g : groups) emitter.push(g);
        // The later groups are analysed while the first one is held, and nothing is emitted ahead
        // of it.
        ASSERT_TRUE(held.wait_for({"b0.jpg", "b1.jpg", "b2.jpg", "c0.jpg", "c1.jpg", "d0.jpg", "d1.jpg", "d2.jpg"}));
        EXPECT_TRUE(event_ids().empty());
        held.release();
        emitter.flush();
    }
    const Ids expected = {{"g0-f1", "g0-f0"}, {"g1-f0", "g1-f1", "g1-f2"}, {"g2-f0", "g2-f1"},
                          {"g3-f2", "g3-f0", "g3-f1"}};
    EXPECT_EQ(event_ids(), expected);
    EXPECT_EQ(finished_ids(), expected);
    EXPECT_EQ(finished_names()[3], (std::vector<std::string>{"d2.jpg", "d0.jpg", "d1.jpg"}));
    EXPECT_EQ(counter_.load(), 4u);
    // The analyses ended out of turn: the last group was done before the first.
    const auto finished = held.finished();
    const auto pos = [&](const std::string& name) { return std::find(finished.begin(), finished.end(), name); };
    EXPECT_LT(pos("d2.jpg"), pos("a0.jpg"));
}

TEST_F(GroupEmitterTest, NotesWaitForTheGroupsAheadWithoutHoldingBackTheAnalysesBehind) {
    // What the caller reports between groups (its progress) keeps its place among them, yet the
    // groups handed over after it are analysed while the first one is still held.
    const fs::path a0 = photo("a0.jpg", 64, 48), a1 = photo("a1.jpg", 96, 72);
    const fs::path b0 = photo("b0.jpg", 64, 48), b1 = photo("b1.jpg", 80, 60);
    HeldAnalyser held;
    held.hold(a0);
    held.hold(a1);
    std::vector<std::string> seen;  // notes and groups, in the order they reached the caller
    struct OrderSink : pel_app_test::RecordingSink {
        std::vector<std::string>* seen;
        void emit(std::string_view event, std::string payload) override {
            seen->push_back(nlohmann::json::parse(payload)["id"]);
            RecordingSink::emit(event, std::move(payload));
        }
    } events;
    events.seen = &seen;
    ThreeWorkers workers;
    {
        GroupSink s{cancel_, counter_, thumbnails_, events, groups_};
        GroupEmitter emitter(s, 100, held.analyser(), &workers.arena);
        emitter.then([&] { seen.push_back("before any"); });  // nothing ahead: at once
        emitter.push({a0, a1});
        emitter.then([&] { seen.push_back("after g0"); });
        emitter.push({b0, b1});
        emitter.then([&] { seen.push_back("after g1"); });
        ASSERT_TRUE(held.wait_for({"b0.jpg", "b1.jpg"}));
        EXPECT_EQ(seen, (std::vector<std::string>{"before any"}));
        held.release();
        emitter.flush();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"before any", "g0", "after g0", "g1", "after g1"}));

    // After a cancel the groups are dropped, and the notes queued behind them still run, in order.
    seen.clear();
    HeldAnalyser slow;
    slow.hold(a0);
    {
        GroupSink s{cancel_, counter_, thumbnails_, events, groups_};
        GroupEmitter emitter(s, 100, slow.analyser(), &workers.arena);
        emitter.push({a0, a1});
        emitter.then([&] { seen.push_back("first"); });
        emitter.push({b0, b1});
        emitter.then([&] { seen.push_back("second"); });
        cancel_.store(true);
        slow.release();
        emitter.flush();
        emitter.then([&] { seen.push_back("after the stop"); });
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "after the stop"}));
}

TEST_F(GroupEmitterTest, WarningsComeInGroupOrderWithTheNumberEachGroupGets) {
    // g0 is slow; the later groups, analysed before it, carry a repeat, a photo that does not
    // decode, a file that cannot be read, and a group that is nothing but one file twice.
    fs::create_directories(dir_ / "sub");
    const fs::path a = photo("a.jpg", 64, 48), b = photo("b.jpg", 96, 72);
    const fs::path c = photo("c.jpg", 64, 48), d = photo("d.jpg", 128, 96);
    const fs::path broken = file("broken.jpg", "not a photo");
    const fs::path e = photo("e.jpg", 64, 48), f = photo("f.jpg", 80, 60);
    const fs::path lone = photo("lone.jpg", 64, 48);
    const fs::path c_again = dir_ / "sub" / ".." / "c.jpg", lone_again = dir_ / "sub" / ".." / "lone.jpg";
    HeldAnalyser held;
    held.hold(a);
    held.hold(b);
    ThreeWorkers workers;
    {
        GroupSink s = sink();
        GroupEmitter emitter(s, 100, held.analyser(), &workers.arena);
        emitter.push({a, b});
        emitter.push({c, c_again, broken, d});
        emitter.push({lone, lone_again});
        emitter.push({e, dir_ / "gone.jpg", f});
        ASSERT_TRUE(held.wait_for({"c.jpg", "broken.jpg", "d.jpg", "e.jpg", "gone.jpg", "f.jpg"}));
        held.release();
        emitter.flush();
    }
    EXPECT_EQ(log_.warnings(),
              (std::vector<std::string>{
                  "dropped duplicate path from group 1: " + pel_platform::path_text(c_again) +
                      " (same file reached twice)",
                  "decode failed for image " + pel_platform::path_text(broken) + " — kept, never auto-marked",
                  "dropped duplicate path from group 2: " + pel_platform::path_text(lone_again) +
                      " (same file reached twice)",
                  "left out of group 3, cannot be read: " + pel_platform::path_text(dir_ / "gone.jpg") +
                      ": No such file or directory (os error 2)",
              }));
    // The lone group used up number 2; the unreadable file leaves positions 0 and 1.
    EXPECT_EQ(finished_ids(), (Ids{{"g0-f1", "g0-f0"}, {"g1-f2", "g1-f0", "g1-f1"}, {"g3-f1", "g3-f0"}}));
    EXPECT_EQ(finished_names()[1], (std::vector<std::string>{"d.jpg", "c.jpg", "broken.jpg"}));
    const PhotoRecord& undecoded = groups_.groups[1].files[2];
    EXPECT_FALSE(undecoded.is_best);
    EXPECT_FALSE(undecoded.marked);
    EXPECT_TRUE(undecoded.thumb_url.empty());
    EXPECT_TRUE(groups_.groups[1].files[1].marked);
}

TEST_F(GroupEmitterTest, ACancelStopsTheStreamWithoutWaitingForTheWorkAhead) {
    // The first group analyses at once; every other analysis that starts holds its worker until
    // the cancel, which the first group's event sets.
    constexpr int kGroups = 40;
    std::vector<std::vector<fs::path>> groups;
    for (int g = 0; g < kGroups; ++g)
        groups.push_back({file(fmt::format("g{}a.jpg", g), "x"), file(fmt::format("g{}b.jpg", g), "y")});
    std::mutex mutex;
    std::condition_variable cancelled;
    std::atomic<int> calls{0};
    const QuietPhotoAnalyzer analyser = [&](const fs::path& path, ThumbnailCache& thumbnails) {
        ++calls;
        if (path.filename().string().rfind("g0", 0) != 0) {
            std::unique_lock lock(mutex);
            cancelled.wait_for(lock, 10s, [&] { return cancel_.load(); });
        }
        return analyze_photo_quietly(path, thumbnails);
    };
    struct CancellingSink : pel_app_test::RecordingSink {
        std::atomic<bool>* cancel;
        std::mutex* mutex;
        std::condition_variable* cv;
        void emit(std::string_view event, std::string payload) override {
            RecordingSink::emit(event, std::move(payload));
            std::lock_guard lock(*mutex);
            cancel->store(true);
            cv->notify_all();
        }
    } events;
    events.cancel = &cancel_;
    events.mutex = &mutex;
    events.cv = &cancelled;

    const auto start = std::chrono::steady_clock::now();
    {
        GroupSink s{cancel_, counter_, thumbnails_, events, groups_};
        GroupEmitter emitter(s, 1000, analyser);
        for (const auto& g : groups) emitter.push(g);
        emitter.flush();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // One group, and nothing after the cancel; the analyses never started were skipped.
    EXPECT_EQ(events.events.size(), 1u);
    ASSERT_EQ(groups_.groups.size(), 1u);
    EXPECT_EQ(groups_.groups[0].id, "g0");
    EXPECT_EQ(counter_.load(), 1u);
    EXPECT_LT(calls.load(), 2 * kGroups);
    // The started ones were released by the cancel, not by their ten-second timeout.
    EXPECT_LT(took, 5s);

    // A push after the cancel starts nothing.
    const int before = calls.load();
    GroupSink s{cancel_, counter_, thumbnails_, events, groups_};
    GroupEmitter later(s, 1000, analyser);
    later.push(groups[1]);
    later.flush();
    EXPECT_EQ(calls.load(), before);
    EXPECT_EQ(events.events.size(), 1u);
}

TEST_F(GroupEmitterTest, NoMorePhotosAreInFlightThanTheBoundAllowsBeyondOneGroup) {
    constexpr size_t kAhead = 4;
    std::atomic<int> started{0};
    std::atomic<int> most{0};
    struct CountingSink : pel_app_test::RecordingSink {
        std::atomic<int> photos{0};
        void emit(std::string_view event, std::string payload) override {
            photos += int(nlohmann::json::parse(payload)["files"].size());
            RecordingSink::emit(event, std::move(payload));
        }
    } events;
    const QuietPhotoAnalyzer analyser = [&](const fs::path& path, ThumbnailCache& thumbnails) {
        const int ahead = ++started - events.photos.load();
        for (int m = most.load(); ahead > m && !most.compare_exchange_weak(m, ahead);) {}
        std::this_thread::sleep_for(5ms);
        return analyze_photo_quietly(path, thumbnails);
    };
    GroupSink s{cancel_, counter_, thumbnails_, events, groups_};
    GroupEmitter emitter(s, kAhead, analyser);
    for (int g = 0; g < 30; ++g)
        emitter.push({file(fmt::format("g{}a.jpg", g), "x"), file(fmt::format("g{}b.jpg", g), "y")});
    emitter.flush();
    EXPECT_EQ(events.events.size(), 30u);
    EXPECT_LE(most.load(), int(kAhead) + 2);
}

TEST_F(GroupEmitterTest, FilesNoDecoderReadsDoNotTakeThePlacesOfPhotosInFlight) {
    // With one photo allowed ahead, a held photo at the front must not keep the photo behind a
    // run of documents from starting: the documents' analyses read no pixels.
    const fs::path a0 = photo("a0.jpg", 64, 48), a1 = photo("a1.jpg", 96, 72);
    const fs::path b0 = photo("b0.jpg", 64, 48), b1 = photo("b1.jpg", 80, 60);
    HeldAnalyser held;
    held.hold(a0);
    ThreeWorkers workers;
    std::thread releaser;
    {
        GroupSink s = sink();
        GroupEmitter emitter(s, 2, held.analyser(), &workers.arena);
        emitter.push({a0, a1}, GroupEmitter::Contents::Identical);
        for (int g = 0; g < 6; ++g)
            emitter.push({file(fmt::format("d{}.txt", g), "same"), file(fmt::format("d{}", g), "same")},
                         GroupEmitter::Contents::Identical);
        // Counted as before, the documents would have made this push wait for the held photo.
        releaser = std::thread([&] {
            const bool started = held.wait_for({"b0.jpg"});
            const auto finished = held.finished();
            const bool before_the_front = std::find(finished.begin(), finished.end(), "a0.jpg") == finished.end();
            held.release();
            EXPECT_TRUE(started && before_the_front) << "the photo behind the documents waited for the front";
        });
        emitter.push({b0, b1}, GroupEmitter::Contents::Identical);
        emitter.flush();
    }
    releaser.join();
    EXPECT_EQ(events_.events.size(), 8u);
}

}  // namespace
