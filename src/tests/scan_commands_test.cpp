/*
 * Drives the scan and scan_blurry commands, and scan_job directly, with the engine replaced by
 * lambdas, and checks what the page would see. TestApp records every event, and events() decodes
 * the recorded payloads into Event values, so whole sequences can be compared. args() gives each
 * scan a fresh id, and sent() looks up the SentPaths that scan registered, which expect_registered
 * checks group by group. The cases cover the order of progress and group events, the answer's
 * totals, each point at which a cancel can land, argument and cache-folder errors, a job that
 * throws, and a second scan that must wait for a stopped one.
 */
#include "src/commands/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/tests/engine_support.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using nlohmann::json;
using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

// The shell as the command bodies see it: recorded events and a cache folder a test may withhold.
struct TestApp : AppHandle {
    // Records each emitted event with its name and payload; events() locks its mutex before
    // reading.
    pel_app_test::RecordingSink sink;
    // Starts as an empty path. The fixture points it at dir_/cache, and a test can set an error
    // here to withhold the folder.
    Expected<fs::path> cache_dir = fs::path();
    EventSink& events() override { return sink; }
    Expected<fs::path> app_cache_dir() override { return cache_dir; }
};

// One "scan-progress" or "scan-group" event as the page reads it.
struct Event {
    std::string name;
    std::string phase;  // progress only
    uint64_t current = 0, total = 0;
    std::string group_id;  // groups only
    // Defaulted equality over every field, so vectors of Event compare directly in EXPECT_EQ.
    bool operator==(const Event&) const = default;
};

Event progress(std::string phase, uint64_t current, uint64_t total) { return {"scan-progress", phase, current, total, ""}; }
// Leaves phase empty and the counts at zero, exactly as events() builds a group event, so the two
// compare equal.
Event group_event(std::string id) { return {"scan-group", "", 0, 0, id}; }

PhotoRecord record(std::string id, uint64_t size, bool is_best, bool marked) {
    PhotoRecord r;
    r.id = std::move(id);
    // A path under /nowhere, so no file on disk backs it; only used where an engine writes groups
    // itself.
    r.path = "/nowhere/" + r.id;
    r.size = size;
    r.is_best = is_best;
    r.marked = marked;
    return r;
}

// The record of a file as a scan describes it: its path, size and modification time.
PhotoRecord on_disk(std::string id, const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    PhotoRecord r = record(std::move(id), uint64_t(st.st_size), false, false);
    r.path = pel_platform::path_text(path);
    r.name = pel_platform::path_text(path.filename());
    r.folder = pel_platform::path_text(path.parent_path());
    // Milliseconds since the epoch: for example, 1600000000 s and 250000000 ns give 1600000000250.
    r.mtime = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return r;
}

class ScanCommandsTest : public testing::Test {
protected:
    ScanCommandsTest() {
        // The folder is only named here, not created; the first test checks that a scan with no
        // thumbnails never creates it.
        app_.cache_dir = dir_ / "cache";
        fs::create_directory(source_);
    }

    // A valid argument object over the test's source folder, exact method, scope "all", under a
    // scan id of its own (see sent()).
    json args() {
        // Ids run test-1, test-2, and so on, so several scans in one test register under separate
        // ids; last_id_ lets sent() find the latest.
        last_id_ = "test-" + std::to_string(++ids_);
        return pel_app_test::exact_scan_args(source_, last_id_);
    }

    fs::path file(const std::string& name, const std::string& text) {
        const fs::path path = source_ / name;
        EXPECT_TRUE(pel_test::write_text(path, text));
        return path;
    }

    std::vector<Event> events() {
        std::vector<Event> out;
        std::lock_guard lock(app_.sink.mutex);
        // Any event that is not progress is decoded as a group event. at() throws if the payload
        // lacks a key, which fails the test.
        for (const auto& [name, payload] : app_.sink.events) {
            const json p = json::parse(payload);
            if (name == kScanProgressEvent)
                out.push_back(progress(p.at("phase").get<std::string>(), p.at("current").get<uint64_t>(),
                                       p.at("total").get<uint64_t>()));
            else
                out.push_back(group_event(p.at("id").get<std::string>()));
        }
        return out;
    }

    bool flag() const { return state_.cancel_flag->load(); }

    // Deletion takes every file of `groups` as sent by this scan, with the files of its group.
    void expect_registered(const std::vector<PhotoGroup>& groups) { expect_registered(groups, sent()); }
    // Each record's path must be registered, and the group it is registered with must list the
    // group's paths in the same order.
    void expect_registered(const std::vector<PhotoGroup>& groups, const SentPaths& sent) {
        for (const PhotoGroup& g : groups) {
            std::vector<std::string> members;
            for (const PhotoRecord& r : g.files) members.push_back(r.path);
            for (const PhotoRecord& r : g.files) {
                EXPECT_TRUE(sent.find(r.path).has_value()) << r.path;
                const auto group = sent.group_of(r.path);
                ASSERT_TRUE(group) << r.path;
                EXPECT_EQ(group->paths, members) << r.path;
            }
        }
    }

    // The records of the scan that got the last args().
    const SentPaths& sent() const {
        const auto records = scans_.find(last_id_);
        EXPECT_TRUE(records) << last_id_;
        // A static empty SentPaths lets the function still return a reference after the
        // expectation has failed.
        static const SentPaths none;
        return records ? *records : none;
    }

    pel_test::TempDir dir_{"scan_commands_test_"};
    fs::path source_ = dir_ / "source";
    TestApp app_;
    ScanState state_;
    SentScans scans_;
    // Used only by the test that calls scan_job directly, since scan_job takes a SentPaths rather
    // than the scan registry.
    SentPaths sent_;  // for scan_job alone
    std::string last_id_;
    int ids_ = 0;
};

// A stand-in for the engine that hands two files to the real group emission, as a method does.
ScanEngine emitting_engine(std::vector<std::vector<fs::path>> groups, std::function<Status(GroupSink&)> then = {}) {
    ScanEngine engine;
    // Captures the groups by value, so the engine outlives the caller's vector. It always reports
    // hashing 0 of 2, then hands each group to the real emission. The optional hook runs after
    // that, and its Status is what the engine returns.
    engine.find_groups = [groups, then](const ScanParams&, const std::atomic<bool>&, const ProgressCallback& progress,
                                        GroupSink& sink) -> Status {
        progress("hashing", 0, 2);
        for (const auto& g : groups) emit_group(sink, g);
        return then ? then(sink) : Status{};
    };
    return engine;
}

std::vector<PhotoGroup> finished_copy(FinishedGroups& groups) {
    // Copies the finished groups under their mutex.
    std::lock_guard lock(groups.mutex);
    return groups.groups;
}

TEST_F(ScanCommandsTest, AScanThatFindsNothingAnswersEmptyTotalsAfterDoneZero) {
    const auto answer = scan(app_, state_, scans_, args());  // the engine itself, on an empty folder

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->groups.empty());
    EXPECT_EQ(answer->total_duplicates, 0u);
    EXPECT_EQ(answer->space_to_save_bytes, 0u);
    const auto seen = events();
    // At least the command's collecting event and its done event must be present.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), progress("collecting", 0, 0));
    EXPECT_EQ(seen.back(), progress("done", 0, 0));
    // Only formed: the folder is made by the first thumbnail.
    EXPECT_FALSE(fs::exists(dir_ / "cache"));
}

TEST_F(ScanCommandsTest, TheExactMethodGroupsEqualFilesAndCountsTheMarkedOnes) {
    file("a.txt", "same bytes");
    file("b.txt", "same bytes");
    file("c.txt", "same bytes");
    file("d.txt", "different!");

    const auto answer = scan(app_, state_, scans_, args());

    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->groups.size(), 1u);
    ASSERT_EQ(answer->groups[0].files.size(), 3u);
    EXPECT_EQ(answer->total_duplicates, 2u);
    // Each file holds the 10 bytes of "same bytes"; the two files marked beside the best one give
    // 20.
    EXPECT_EQ(answer->space_to_save_bytes, 20u);  // the two copies beside the best one
    const auto seen = events();
    // Here the done event's counts, 2 and 2, equal the two duplicates counted in the answer.
    EXPECT_EQ(seen.back(), progress("done", 2, 2));
    // The group's id must appear in one of the group events sent during the scan.
    EXPECT_NE(std::find(seen.begin(), seen.end(), group_event(answer->groups[0].id)), seen.end());
    expect_registered(answer->groups);
}

TEST_F(ScanCommandsTest, TotalsCountFilesBeyondTheFirstAndTheBytesOfMarkedFiles) {
    // One group: the best file of 400 bytes and two marked files of 100 and 50 bytes. That gives 2
    // duplicates, the files beyond the first, and 150 bytes to save.
    std::vector<PhotoGroup> pushed = {
        {"g0", {record("g0-f0", 400, true, false), record("g0-f1", 100, false, true), record("g0-f2", 50, false, true)}},
    };
    ScanEngine engine;
    engine.find_groups = [&](const ScanParams&, const std::atomic<bool>&, const ProgressCallback&, GroupSink& sink) {
        // Writes the finished groups directly under their lock, with no emission, so no group
        // event goes out. The only events are the command's collecting and done.
        std::lock_guard lock(sink.groups.mutex);
        sink.groups.groups = pushed;
        return Status{};
    };

    const auto answer = scan(app_, state_, scans_, args(), engine);

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->groups, pushed);
    EXPECT_EQ(answer->total_duplicates, 2u);
    EXPECT_EQ(answer->space_to_save_bytes, 150u);
    EXPECT_EQ(events(), (std::vector<Event>{progress("collecting", 0, 0), progress("done", 2, 2)}));
}

TEST_F(ScanCommandsTest, TheJobGetsTheOptionsTheThumbnailFolderAndTheSharedFlag) {
    std::optional<ScanParams> seen_params;
    fs::path seen_folder;
    const std::atomic<bool>* seen_flag = nullptr;
    ScanEngine engine;
    engine.find_groups = [&](const ScanParams& p, const std::atomic<bool>& cancel, const ProgressCallback& progress,
                             GroupSink& sink) {
        seen_params = p;
        seen_folder = sink.thumbnails.folder();
        seen_flag = &cancel;
        // The sink's cancel flag must be the very object passed as the cancel argument, and the
        // group counter must start at zero.
        EXPECT_EQ(&sink.cancel_flag, &cancel);
        EXPECT_EQ(sink.group_counter.load(), 0u);
        progress("hashing", 3, 7);
        return Status{};
    };

    ASSERT_TRUE(scan(app_, state_, scans_, args(), engine));
    ASSERT_TRUE(seen_params.has_value());
    EXPECT_EQ(seen_params->folders.at(0).path, source_.native());
    EXPECT_EQ(seen_params->file_scope, FileScope::All);
    EXPECT_EQ(seen_folder, dir_ / "cache" / "thumbnails");
    EXPECT_EQ(seen_flag, state_.cancel_flag.get());
    // The engine's own progress event is forwarded between the command's collecting event and its
    // done event.
    EXPECT_EQ(events(), (std::vector<Event>{progress("collecting", 0, 0), progress("hashing", 3, 7),
                                            progress("done", 0, 0)}));
}

// The page may delete from a group as soon as it arrives, long before the scan answers.
TEST_F(ScanCommandsTest, EachGroupIsDeletableWhenItsEventGoesOut) {
    // Runs at the moment each group event is emitted. It records any file path of the payload that
    // the scan's SentPaths does not yet hold.
    struct Watcher : EventSink {
        Watcher(const SentScans& s, const std::string& i) : scans(s), id(i) {}
        const SentScans& scans;
        // A reference to the fixture's last_id_. args() fills it in as the scan's argument is
        // evaluated, before the scan runs.
        const std::string& id;
        size_t groups = 0;
        std::vector<std::string> unknown;
        void emit(std::string_view event, std::string payload) override {
            if (event != kScanGroupEvent) return;
            ++groups;
            const json group = json::parse(payload);
            const auto sent = scans.find(id);
            for (const json& f : group.at("files"))
                if (!sent || !sent->find(f.at("path").get<std::string>()))
                    unknown.push_back(f.at("path").get<std::string>());
        }
    };
    struct WatchedApp : TestApp {
        WatchedApp(const SentScans& scans, const std::string& id) : watcher(scans, id) {}
        Watcher watcher;
        // Routes the command's events into the watcher in place of the recording sink.
        EventSink& events() override { return watcher; }
    };
    WatchedApp app(scans_, last_id_);
    app.cache_dir = dir_ / "cache";
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x"), c = file("c.txt", "y"), d = file("d.txt", "y");

    ASSERT_TRUE(scan(app, state_, scans_, args(), emitting_engine({{a, b}, {c, d}})));

    EXPECT_EQ(app.watcher.groups, 2u);
    EXPECT_EQ(app.watcher.unknown, std::vector<std::string>{});
}

// Every point at which the page may cancel, and what the scan answers.
TEST_F(ScanCommandsTest, CancelBeforeTheScanIsClearedAndTheScanRunsToItsEnd) {
    // Cancelled before any scan: the scan clears the flag at its start and runs to the end.
    cancel_scan(state_);
    EXPECT_TRUE(flag());
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x");

    const auto answer = scan(app_, state_, scans_, args(), emitting_engine({{a, b}}));

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->groups.size(), 1u);
    EXPECT_FALSE(flag());
    // One group of two files ends with done 1 of 1.
    EXPECT_EQ(events().back(), progress("done", 1, 1));
}

TEST_F(ScanCommandsTest, CancelDuringTheEngineAnswersCancelledAfterGroupsWereSent) {
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x");
    std::vector<PhotoGroup> sent_groups;
    const ScanEngine engine = emitting_engine({{a, b}}, [&](GroupSink& sink) {
        // The cancel lands after the first group is emitted. The second emit_group call sees it,
        // so the copy taken next holds one group.
        cancel_scan(state_);
        // The engine reads the flag before its next group: nothing more is emitted.
        emit_group(sink, {a, b});
        sent_groups = finished_copy(sink.groups);
        return Status{};
    });

    const auto answer = scan(app_, state_, scans_, args(), engine);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "cancelled");
    // No done event follows the single group event.
    EXPECT_EQ(events(), (std::vector<Event>{progress("collecting", 0, 0), progress("hashing", 0, 2), group_event("g0")}));
    // The flag stays set after a cancelled answer.
    EXPECT_TRUE(flag());
    // The page holds the group from its event and may delete from it.
    ASSERT_EQ(sent_groups.size(), 1u);
    expect_registered(sent_groups);
}

TEST_F(ScanCommandsTest, CancelAfterTheEngineReturnedButBeforeTheCheckAnswersCancelled) {
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x");
    ScanEngine engine = emitting_engine({{a, b}});
    // This hook runs after the engine has returned and before the command checks the flag, so the
    // cancel still turns the answer into "cancelled".
    engine.after_find_groups = [&] { cancel_scan(state_); };

    const auto answer = scan(app_, state_, scans_, args(), engine);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "cancelled");
    const auto seen = events();
    EXPECT_EQ(seen.back(), group_event("g0"));  // no "done"
}

TEST_F(ScanCommandsTest, CancelAfterTheAnswerKeepsTheAnswerAndTheFlagUntilTheNextScan) {
    const auto first = scan(app_, state_, scans_, args());
    ASSERT_TRUE(first);
    // Cancelling twice after the answer leaves the flag set. Only the next scan clears it, before
    // its engine starts.
    cancel_scan(state_);
    cancel_scan(state_);
    EXPECT_TRUE(flag());

    ScanEngine engine;
    bool flag_at_start = true;
    engine.find_groups = [&](const ScanParams&, const std::atomic<bool>& cancel, const ProgressCallback&, GroupSink&) {
        flag_at_start = cancel.load();
        return Status{};
    };
    EXPECT_TRUE(scan(app_, state_, scans_, args(), engine));
    EXPECT_FALSE(flag_at_start);
}

TEST_F(ScanCommandsTest, AnEngineFailureAnswersItsTextEvenWhenCancelled) {
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x");
    std::vector<PhotoGroup> sent_groups;
    // The engine fails after a cancel: its error text wins over "cancelled", and the groups
    // already sent stay registered.
    const ScanEngine engine = emitting_engine({{a, b}}, [&](GroupSink& sink) -> Status {
        cancel_scan(state_);
        sent_groups = finished_copy(sink.groups);
        return unexpected(std::string("similar search failed"));
    });

    const auto answer = scan(app_, state_, scans_, args(), engine);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "similar search failed");
    EXPECT_EQ(events().back(), group_event("g0"));
    expect_registered(sent_groups);
}

TEST_F(ScanCommandsTest, AJobThatThrowsAnswersScanTaskAndKeepsWhatItSent) {
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x");
    std::vector<PhotoGroup> sent_groups;
    const ScanEngine engine = emitting_engine({{a, b}}, [&](GroupSink& sink) -> Status {
        sent_groups = finished_copy(sink.groups);
        throw std::runtime_error("engine broke");
    });

    const auto answer = scan(app_, state_, scans_, args(), engine);

    ASSERT_FALSE(answer);
    // The thrown text is wrapped in an error beginning "scan task: ". The group emitted before the
    // throw stays registered.
    EXPECT_EQ(answer.error().rfind("scan task: ", 0), 0u) << answer.error();
    EXPECT_NE(answer.error().find("engine broke"), std::string::npos) << answer.error();
    expect_registered(sent_groups);

    ScanEngine blurry;
    // The same wrapping applies when the blurry job throws.
    blurry.blurry_job = [](const ScanParams&, const fs::path&, EventSink&,
                           const std::atomic<bool>&, AnalysisCache*) -> Expected<std::vector<PhotoRecord>> {
        throw std::runtime_error("decoder broke");
    };
    const auto blurry_answer = scan_blurry(app_, state_, scans_, args(), blurry);
    ASSERT_FALSE(blurry_answer);
    EXPECT_EQ(blurry_answer.error().rfind("scan task: ", 0), 0u) << blurry_answer.error();
}

// Argument errors come before anything else, for both commands.
TEST_F(ScanCommandsTest, BadArgumentsAnswerTheArgumentTextAndTouchNothing) {
    // A params object whose matchingLevel has the wrong type; the error must name the field.
    json bad_type = args();
    bad_type["params"]["matchingLevel"] = "sixty";
    const std::vector<std::tuple<json, std::string>> cases = {
        {json::object(), "missing required key params"},
        {json::array(), "missing required key params"},
        {json{{"params", 5}}, "invalid type"},
        {json{{"params", nullptr}}, "invalid type"},
        {bad_type, "matchingLevel"},
    };
    // Each case runs with the flag set and with it clear. A rejected argument must neither run an
    // engine nor change the flag.
    for (const bool flag_before : {true, false}) {
        for (const auto& [arguments, reason] : cases) {
            state_.cancel_flag->store(flag_before);
            bool engine_ran = false;
            ScanEngine engine;
            engine.find_groups = [&](const ScanParams&, const std::atomic<bool>&, const ProgressCallback&, GroupSink&) {
                engine_ran = true;
                return Status{};
            };
            engine.blurry_job = [&](const ScanParams&, const fs::path&, EventSink&, const std::atomic<bool>&,
                                    AnalysisCache*) {
                engine_ran = true;
                return Expected<std::vector<PhotoRecord>>(std::vector<PhotoRecord>{});
            };

            const auto answer = scan(app_, state_, scans_, arguments, engine);
            ASSERT_FALSE(answer) << arguments.dump();
            // The error text names the command it came from, scan or scan_blurry.
            EXPECT_EQ(answer.error().rfind("invalid args `params` for command `scan`: ", 0), 0u) << answer.error();
            EXPECT_NE(answer.error().find(reason), std::string::npos) << answer.error();

            const auto blurry = scan_blurry(app_, state_, scans_, arguments, engine);
            ASSERT_FALSE(blurry) << arguments.dump();
            EXPECT_EQ(blurry.error().rfind("invalid args `params` for command `scan_blurry`: ", 0), 0u)
                << blurry.error();

            EXPECT_FALSE(engine_ran);
            EXPECT_EQ(flag(), flag_before);
        }
    }
    // No case emitted any event, not even collecting.
    EXPECT_TRUE(events().empty());
}

TEST_F(ScanCommandsTest, NoCacheFolderAnswersCacheDirWithoutAnEvent) {
    // The app cannot give a cache folder: both commands answer with "cache dir: " and the app's
    // text.
    app_.cache_dir = unexpected(std::string("no home folder"));
    cancel_scan(state_);

    const auto answer = scan(app_, state_, scans_, args());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "cache dir: no home folder");
    EXPECT_FALSE(flag());  // cleared before the folder was asked for

    cancel_scan(state_);
    const auto blurry = scan_blurry(app_, state_, scans_, args());
    ASSERT_FALSE(blurry);
    EXPECT_EQ(blurry.error(), "cache dir: no home folder");
    EXPECT_FALSE(flag());
    EXPECT_TRUE(events().empty());
}

TEST_F(ScanCommandsTest, TheBlurryScanAnswersTheJobsRecordsInOrderAndRegistersThem) {
    const fs::path a = file("a.jpg", "a"), b = file("b.jpg", "b");
    // The records come back in the job's order, b before a, and not sorted by path.
    std::vector<PhotoRecord> records = {on_disk("b-f0", b), on_disk("b-f1", a)};
    // Set before the scan; the job must see it already cleared.
    cancel_scan(state_);
    fs::path seen_folder;
    ScanEngine engine;
    engine.blurry_job = [&](const ScanParams& p, const fs::path& folder, EventSink& events,
                            const std::atomic<bool>& cancel, AnalysisCache* analyses) -> Expected<std::vector<PhotoRecord>> {
        EXPECT_NE(analyses, nullptr);
        EXPECT_EQ(p.folders.at(0).path, source_.native());
        EXPECT_EQ(&cancel, state_.cancel_flag.get());
        EXPECT_FALSE(cancel.load());
        seen_folder = folder;
        emit_scan_progress(events, "analyzing", 0, 0);
        return records;
    };

    const auto answer = scan_blurry(app_, state_, scans_, args(), engine);

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, records);
    EXPECT_EQ(seen_folder, dir_ / "cache" / "thumbnails");
    // The command's collecting event comes first, then the one the job emitted.
    EXPECT_EQ(events(), (std::vector<Event>{progress("collecting", 0, 0), progress("analyzing", 0, 0)}));
    // Registered each on its own: a blurry photo is kept by no other file.
    for (const PhotoRecord& r : records) {
        EXPECT_TRUE(sent().find(r.path).has_value()) << r.path;
        EXPECT_EQ(sent().group_of(r.path), nullptr) << r.path;
    }
}

TEST_F(ScanCommandsTest, TheBlurryScanPassesCancelledOnUnchanged) {
    ScanEngine engine;
    engine.blurry_job = [&](const ScanParams&, const fs::path&, EventSink&,
                            const std::atomic<bool>&, AnalysisCache*) -> Expected<std::vector<PhotoRecord>> {
        // The job cancels and answers "cancelled": the command passes that answer on and leaves
        // the flag set.
        cancel_scan(state_);
        return unexpected(std::string("cancelled"));
    };

    const auto answer = scan_blurry(app_, state_, scans_, args(), engine);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "cancelled");
    EXPECT_TRUE(flag());
}

TEST_F(ScanCommandsTest, ScanJobAloneAnswersTheGroupsInTheOrderTheyWereFinished) {
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x"), c = file("c.txt", "yy"), d = file("d.txt", "yy");
    // Equal files with equal times: the first stays the best whatever the clock read between them.
    fs::last_write_time(d, fs::last_write_time(c));
    // Called directly with default params, a thumbnail folder of its own and sent_. The command's
    // collecting event is not among the events, only the engine's own.
    const auto answer = scan_job(ScanParams{}, dir_ / "thumbs", app_, state_.cancel_flag, sent_,
                                 emitting_engine({{c, d}, {a, b}}));

    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->groups.size(), 2u);
    EXPECT_EQ(answer->groups[0].id, "g0");
    // The groups are numbered in the order they finished: c and d first, as g0, with c as the
    // first file.
    EXPECT_EQ(answer->groups[0].files[0].name, "c.txt");
    EXPECT_EQ(answer->groups[1].id, "g1");
    EXPECT_EQ(answer->total_duplicates, 2u);
    EXPECT_EQ(events(), (std::vector<Event>{progress("hashing", 0, 2), group_event("g0"), group_event("g1"),
                                            progress("done", 2, 2)}));
    expect_registered(answer->groups, sent_);
}

// A stopped job runs on until it sees the flag; a scan of the other kind must not clear the flag
// under it, nor run beside it.
TEST_F(ScanCommandsTest, ANewScanOfEitherKindWaitsForAStoppedOneToEnd) {
    // first_running and stopped_job_saw_stop let the main thread step through the first scan;
    // second_started and overlapped record whether the second scan's job ran while the first was
    // still winding down.
    std::atomic<bool> first_running{false}, stopped_job_saw_stop{false}, second_started{false}, overlapped{false};
    ScanEngine slow;
    slow.find_groups = [&](const ScanParams&, const std::atomic<bool>& cancel, const ProgressCallback&, GroupSink&) {
        first_running = true;
        while (!cancel.load()) std::this_thread::yield();
        stopped_job_saw_stop = true;
        // Winds down slowly: a second scan that does not wait starts meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!second_started.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        overlapped = second_started.load();
        return Status{};
    };
    bool flag_when_second_started = true;
    ScanEngine blurry;
    blurry.blurry_job = [&](const ScanParams&, const fs::path&, EventSink&,
                            const std::atomic<bool>& cancel, AnalysisCache*) -> Expected<std::vector<PhotoRecord>> {
        second_started = true;
        flag_when_second_started = cancel.load();
        return std::vector<PhotoRecord>{};
    };

    std::optional<Expected<ScanResult>> first;
    // The first scan runs on its own thread so the main thread can cancel it and start the second
    // scan while it winds down.
    std::thread first_scan([&] { first = scan(app_, state_, scans_, args(), slow); });
    while (!first_running.load()) std::this_thread::yield();
    cancel_scan(state_);
    while (!stopped_job_saw_stop.load()) std::this_thread::yield();
    // Starts only after the stopped job has seen the flag, while that job is still inside its 300
    // ms wait.
    const auto second = scan_blurry(app_, state_, scans_, args(), blurry);
    first_scan.join();

    EXPECT_FALSE(overlapped);
    ASSERT_TRUE(first.has_value());
    ASSERT_FALSE(*first);
    EXPECT_EQ(first->error(), "cancelled");
    EXPECT_TRUE(second) << second.error();
    // The second scan cleared the flag only after the first had ended, so its job saw it clear.
    EXPECT_FALSE(flag_when_second_started);
}

TEST_F(ScanCommandsTest, TheLogSaysWhetherTheScanWasStoppedOrDone) {
    const fs::path a = file("a.txt", "x"), b = file("b.txt", "x");
    // Runs one scan of either kind under a log capture and joins every formatted line into one
    // text to search.
    const auto lines_of = [&](const ScanEngine& engine, bool blurry) {
        pel_app_test::LogCapture log;
        if (blurry)
            (void)scan_blurry(app_, state_, scans_, args(), engine);
        else
            (void)scan(app_, state_, scans_, args(), engine);
        std::string all;
        for (const std::string& line : log.sink().last_formatted()) all += line;
        return all;
    };
    // The exact engine cancels after emitting its group. The blurry job cancels and answers
    // "cancelled".
    ScanEngine stopped = emitting_engine({{a, b}}, [&](GroupSink&) {
        cancel_scan(state_);
        return Status{};
    });
    stopped.blurry_job = [&](const ScanParams&, const fs::path&, EventSink&,
                             const std::atomic<bool>&, AnalysisCache*) -> Expected<std::vector<PhotoRecord>> {
        cancel_scan(state_);
        return unexpected(std::string("cancelled"));
    };
    // Both kinds must log that the user stopped the scan, and neither may log "scan done".
    for (const bool blurry : {false, true}) {
        const std::string log = lines_of(stopped, blurry);
        EXPECT_NE(log.find("scan stopped by the user: its results are incomplete"), std::string::npos) << log;
        EXPECT_EQ(log.find("scan done"), std::string::npos) << log;
    }
    // An exact scan run to its end logs "scan done" and never "stopped".
    const std::string done = lines_of(emitting_engine({{a, b}}), false);
    EXPECT_NE(done.find("scan done"), std::string::npos) << done;
    EXPECT_EQ(done.find("stopped"), std::string::npos) << done;
}

}  // namespace
