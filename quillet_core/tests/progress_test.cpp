/*
 * Tests a background progress reporter and the tables behind its records. start_progress_thread
 * takes an optional sender, a stage and its totals, and returns a handle whose add_entries and
 * add_bytes counters the thread reads on each periodic pass and sends as a ProgressRecord.
 * stop_progress_thread ends the thread without a last send, so the tests wait for a periodic
 * record that carries the counters they need. Each stage is run inside a block that also owns the
 * test's sender, and the channel is drained only after that block, once the receiver can report
 * Disconnected. Death tests check that broken records, refused tool values, a lost receiver and a
 * failed thread each end the process with their message.
 */
#include "quillet_core/src/common/progress_stop_handler.h"

#include "platform/log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quillet_core {
namespace {

using namespace std::chrono_literals;

// Every record until the channel closes; the caller has let go of its own sender.
std::vector<ProgressRecord> drain(ProgressReceiver& rx) {
    // Every record received so far is kept. The loop only ends on an error: Disconnected is the
    // expected one, and any other error fails the expectation but still returns what was
    // collected.
    std::vector<ProgressRecord> records;
    while (true) {
        auto r = rx.recv_timeout(30s);  // only a bound: the thread has ended or ends at once
        if (!r) {
            EXPECT_EQ(r.error(), pel_platform::RecvError::Disconnected);
            return records;
        }
        records.push_back(*r);
    }
}

// Puts a backslash before each regex metacharacter so EXPECT_DEATH matches the message literally,
// e.g. "(x)" becomes "\(x\)".
std::string regex_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The set includes the backslash itself, so a backslash in the text is doubled too.
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Runs one stage: start, let `work` count through the handle, stop; gives every record sent.
// `work` gets the handle and a wait that takes the records sent while the stage runs until one
// shows the given entries and bytes: the stop itself sends nothing, so counters are only seen
// when a periodic record carries them.
template <class Work>
std::vector<ProgressRecord> run_stage(ScanStage stage, uint64_t entries_to_check, uint64_t bytes_to_check,
                                      Work work) {
    auto channel = pel_platform::make_channel<ProgressRecord>();
    ProgressReceiver& rx = channel.second;
    std::vector<ProgressRecord> records;
    // Adds records to the same vector that run_stage returns, so the records seen while waiting
    // come before those drained later. It returns at the first record whose counters are exactly
    // equal to the given values. On a timeout it adds a failure and returns, so the stage is still
    // stopped and drained.
    const auto wait_until_sent = [&](uint64_t entries, uint64_t bytes) {
        while (true) {
            auto r = rx.recv_timeout(30s);  // only a bound: a record follows within about 220 ms
            if (!r) {
                ADD_FAILURE() << "no record with " << entries << " entries and " << bytes << " bytes";
                return;
            }
            records.push_back(*r);
            if (r->entries_checked == entries && r->bytes_checked == bytes) return;
        }
    };
    {
        // The sender lives only inside this block, and its end destroys the test's own sender, as
        // drain requires.
        std::optional<ProgressSender> sender(std::move(channel.first));
        auto handle = start_progress_thread(sender, stage, entries_to_check, ToolType::SimilarImages,
                                            CheckingMethod::None, bytes_to_check);
        work(handle, wait_until_sent);
        // The stop happens inside the block, before the sender goes, so the thread has ended by
        // the time drain runs.
        stop_progress_thread(std::move(handle));
    }
    // Records that arrived after the last wait are appended, so the result keeps the order in
    // which they were received.
    const auto rest = drain(rx);
    records.insert(records.end(), rest.begin(), rest.end());
    return records;
}

TEST(ProgressThread, AStageThatEndsAtOnceSendsExactlyOneRecord) {
    // The work is empty, so the stop follows the start at once and only the first pass, which
    // sends immediately, gets a record out.
    const auto records = run_stage(ScanStage::SimilarImagesCalculatingHashes, 10, 0, [](auto&, auto&) {});
    ASSERT_EQ(records.size(), 1u);
    // The record shows 0 of 10 entries checked, no bytes, and stage position 1 of a maximum of 2
    // for this SimilarImages stage.
    const ProgressRecord expected{0, 10, 0, 0, 1, 2, ScanStage::SimilarImagesCalculatingHashes,
                                  ToolType::SimilarImages, CheckingMethod::None};
    EXPECT_EQ(records[0], expected);
}

TEST(ProgressThread, RecordsFollowTheCountersOfAllWorkers) {
    // That is 4 × 2000 = 8000 entries and 8000 × 3 = 24000 bytes in total.
    constexpr uint64_t workers = 4, per_worker = 2000;
    const auto records =
        run_stage(ScanStage::SimilarImagesComparingHashes, workers * per_worker, workers * per_worker * 3,
                  [&](const ProgressThreadHandle& handle, auto& wait_until_sent) {
                      {
                          // The jthreads join when this inner block ends, so every add is done
                          // before the wait for the totals starts.
                          std::vector<std::jthread> pool;
                          for (uint64_t w = 0; w < workers; ++w) {
                              pool.emplace_back([&] {
                                  for (uint64_t i = 0; i < per_worker; ++i) {
                                      handle.add_entries(1);
                                      handle.add_bytes(3);
                                      // A short sleep every 500 adds spreads the counting out, so
                                      // periodic records can catch values between zero and the
                                      // totals.
                                      if (i % 500 == 0) std::this_thread::sleep_for(1ms);
                                  }
                              });
                          }
                      }
                      wait_until_sent(workers * per_worker, workers * per_worker * 3);
                  });
    // The first pass may already see the totals when the workers are quick; either way the last
    // record carries them.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().entries_checked, workers * per_worker);
    EXPECT_EQ(records.back().bytes_checked, workers * per_worker * 3);
    // The counters only grow, so each record's entries and bytes must be at least those of the
    // record before it.
    for (size_t i = 1; i < records.size(); ++i) {
        EXPECT_LE(records[i - 1].entries_checked, records[i].entries_checked);
        EXPECT_LE(records[i - 1].bytes_checked, records[i].bytes_checked);
    }
}

// Counters reached after the last periodic record are never sent: the stop clears the run flag
// and the thread ends without a send of its own. A second record within 200 ms of the first
// could only be such a final send, so the check holds for a round that is over within 150 ms;
// a slower round (a loaded machine) proves nothing and is run again.
TEST(ProgressThread, AStopSendsNoFinalRecord) {
    // Up to 20 rounds are tried, so that at least one fast round is likely to occur.
    for (int round = 0; round < 20; ++round) {
        auto channel = pel_platform::make_channel<ProgressRecord>();
        ProgressReceiver& rx = channel.second;
        const auto started = std::chrono::steady_clock::now();
        std::optional<ProgressRecord> first;
        {
            std::optional<ProgressSender> sender(std::move(channel.first));
            auto handle = start_progress_thread(sender, ScanStage::SimilarImagesCalculatingHashes, 10,
                                                ToolType::SimilarImages, CheckingMethod::None, 100);
            // The first record is taken before anything is counted, so it must show 0 entries.
            if (auto r = rx.recv_timeout(30s)) first = *r;  // the first pass sends at once
            handle.add_entries(5);
            handle.add_bytes(50);
            stop_progress_thread(std::move(handle));
        }
        const auto took = std::chrono::steady_clock::now() - started;
        const auto rest = drain(rx);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->entries_checked, 0u);
        // In a round that took 150 ms or more, a periodic record may legitimately have carried the
        // 5 entries, so that round is skipped.
        if (took >= 150ms) continue;
        // The streamed message is only built when the expectation fails, and by then rest is not
        // empty.
        EXPECT_TRUE(rest.empty()) << "a record after the stop carries " << rest.back().entries_checked
                                  << " entries";
        return;
    }
    // This is reached only when all 20 rounds were too slow to prove anything.
    FAIL() << "no round was over within 150 ms";
}

TEST(ProgressThread, RecordsOfTheSimilarImageStagesCarryTheirPositions) {
    struct Case {
        ScanStage stage;
        uint8_t index;
    };
    // CollectingFiles sits at position 0 and the two hashing stages at positions 1 and 2, all
    // under a maximum of 2 for SimilarImages.
    for (const Case c : {Case{ScanStage::CollectingFiles, 0}, Case{ScanStage::SimilarImagesCalculatingHashes, 1},
                         Case{ScanStage::SimilarImagesComparingHashes, 2}}) {
        // A total of 9 bytes is planned but none are added, so the wait is for 7 entries and 0
        // bytes.
        const auto records = run_stage(c.stage, 7, 9, [](auto& h, auto& wait_until_sent) {
            h.add_entries(7);
            wait_until_sent(7, 0);
        });
        ASSERT_FALSE(records.empty());
        for (const auto& r : records) {
            EXPECT_EQ(r.stage, c.stage);
            EXPECT_EQ(r.current_stage_idx, c.index);
            EXPECT_EQ(r.max_stage_idx, 2);
            EXPECT_EQ(r.tool_type, ToolType::SimilarImages);
            EXPECT_EQ(r.checking_method, CheckingMethod::None);
            EXPECT_EQ(r.entries_to_check, 7u);
            EXPECT_EQ(r.bytes_to_check, 9u);
        }
        EXPECT_EQ(records.back().entries_checked, 7u);
    }
}

// With a total of 0, a count of 1234 still reaches the record unchanged and no check stops the
// process, unlike the over-counted hashing stage in the death test below.
TEST(ProgressThread, TheFolderWalkMayCountPastItsUnknownTotal) {
    const auto records = run_stage(ScanStage::CollectingFiles, 0, 0, [](auto& h, auto& wait_until_sent) {
        h.add_entries(1234);
        wait_until_sent(1234, 0);
    });
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().entries_checked, 1234u);
    EXPECT_EQ(records.back().entries_to_check, 0u);
}

TEST(ProgressThread, ABytesOverCountIsLoggedAndStillSent) {
    // The ring buffer keeps the last 32 formatted lines, which is enough to find the warning
    // logged during this short stage.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    pel_platform::log::add_sink(sink);
    const auto records = run_stage(ScanStage::SimilarImagesCalculatingHashes, 1, 10, [](auto& h, auto& wait_until_sent) {
        h.add_entries(1);
        h.add_bytes(20);
        wait_until_sent(1, 20);
    });
    // The sink is removed before any ASSERT can return early, so later tests do not write into it.
    pel_platform::log::remove_sink(sink);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().bytes_checked, 20u);
    bool logged = false;
    // The line is searched as a substring, because the formatted line also carries the logger's
    // prefix.
    for (const auto& line : sink->last_formatted()) {
        logged |= line.find("Bytes checked: 20, bytes to check: 10, stage SimilarImagesCalculatingHashes") !=
                  std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(ProgressThread, WithoutASenderNothingIsSent) {
    auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
    // The thread gets no sender at all. tx stays alive until the end of the test, so the empty
    // channel reports Empty rather than Disconnected.
    auto handle = start_progress_thread(std::nullopt, ScanStage::CollectingFiles, 0, ToolType::SimilarImages,
                                        CheckingMethod::None, 0);
    handle.add_entries(5);
    stop_progress_thread(std::move(handle));
    EXPECT_EQ(rx.try_recv().error(), pel_platform::RecvError::Empty);
}

// The thread lets go of the shared values when it ends.
bool ends_within_bound(const std::weak_ptr<ProgressShared>& shared) {
    // Polls every 10 ms for at most 3000 times, which is about 30 s, until the thread's last owner
    // of the shared values is gone.
    for (int i = 0; i < 3000 && !shared.expired(); ++i) std::this_thread::sleep_for(10ms);
    return shared.expired();
}

TEST(ProgressThread, ADroppedHandleEndsItsThreadEvenAfterTheReceiverIsGone) {
    // Both ways of letting a handle go are covered: the explicit drop call, and the handle's
    // destructor at the end of the block.
    for (const bool by_destructor : {false, true}) {
        auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
        std::weak_ptr<ProgressShared> shared;
        {
            std::optional<ProgressSender> sender(std::move(tx));
            auto handle = start_progress_thread(sender, ScanStage::SimilarImagesComparingHashes, 5,
                                                ToolType::SimilarImages, CheckingMethod::None, 0);
            // Only a weak_ptr is kept, so the test itself never keeps the shared values alive.
            shared = handle.shared();
            handle.add_entries(5);
            if (!by_destructor) drop_progress_thread_handle(std::move(handle));
        }
        { auto gone = std::move(rx); }  // a send that fails now must not end the process
        EXPECT_TRUE(ends_within_bound(shared)) << by_destructor;
    }
}

TEST(ProgressTables, NameEveryValue) {
    EXPECT_EQ(scan_stage_name(ScanStage::DeletingFiles), "DeletingFiles");
    EXPECT_EQ(scan_stage_name(ScanStage::VideoOptimizerProcessingVideos), "VideoOptimizerProcessingVideos");
    EXPECT_EQ(tool_type_name(ToolType::None), "None");
    EXPECT_EQ(checking_method_name(CheckingMethod::AudioContent), "AudioContent");
    EXPECT_EQ(stage_index(ScanStage::SameMusicComparingFingerprints), 7);
    EXPECT_EQ(stage_index(ScanStage::DuplicateCacheSaving), 6);
    // Some stages, such as CleaningExif, belong to no tool, while their cache-saving stage does.
    EXPECT_EQ(stage_tool(ScanStage::CleaningExif), std::nullopt);
    EXPECT_EQ(stage_tool(ScanStage::ExifRemoverCacheSaving), ToolType::ExifRemover);
    // For SameMusic the maximum depends on the checking method: 4 with AudioTags and 7 with
    // AudioContent.
    EXPECT_EQ(max_stage_index(ToolType::SameMusic, CheckingMethod::AudioTags), 4);
    EXPECT_EQ(max_stage_index(ToolType::SameMusic, CheckingMethod::AudioContent), 7);
    EXPECT_TRUE(checking_method_belongs_to(CheckingMethod::None, ToolType::BigFile));
    EXPECT_TRUE(checking_method_belongs_to(CheckingMethod::Hash, ToolType::Duplicate));
    EXPECT_FALSE(checking_method_belongs_to(CheckingMethod::AudioTags, ToolType::Duplicate));
    // Every stage of a tool lies within the tool's run.
    for (int v = 0; v < scan_stage_count; ++v) {
        const auto stage = static_cast<ScanStage>(v);
        // SameMusic is left out because the loop passes CheckingMethod::None, and its maximum
        // depends on the method.
        if (const auto tool = stage_tool(stage); tool && *tool != ToolType::SameMusic) {
            EXPECT_LE(stage_index(stage), max_stage_index(*tool, CheckingMethod::None)) << scan_stage_name(stage);
        }
    }
}

class ProgressDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death test in a freshly started copy of the test binary,
    // which these tests need because progress threads and worker pools may already be running.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProgressDeathTest, BrokenRecordInvariantsEndTheProcessWithTheirText) {
    const auto good = ProgressRecord{1, 2, 3, 4, 1, 2, ScanStage::SimilarImagesCalculatingHashes,
                                     ToolType::SimilarImages, CheckingMethod::None};
    struct Case {
        ProgressRecord record;
        std::string text;
    };
    std::vector<Case> cases;
    // Each case starts from a copy of good with one change applied, so only that change can break
    // the record.
    auto with = [&](auto change, std::string text) {
        ProgressRecord r = good;
        change(r);
        cases.push_back({r, std::move(text)});
    };
    with([](auto& r) { r.current_stage_idx = 3; },
         "Current stage index: 3, max stage index: 2, stage SimilarImagesCalculatingHashes");
    // The comma operator sets both fields. The expected text is the stage-index message, so that
    // check runs before the entries check.
    with([](auto& r) { r.current_stage_idx = 3, r.entries_checked = 5; },  // the first check wins
         "Current stage index: 3, max stage index: 2, stage SimilarImagesCalculatingHashes");
    with([](auto& r) { r.entries_checked = 5; },
         "Entries checked: 5, entries to check: 2, stage SimilarImagesCalculatingHashes");
    // Hash is not a checking method of SimilarImages, so the tool and method pair is refused.
    with([](auto& r) { r.checking_method = CheckingMethod::Hash; },
         "Tool type: SimilarImages, checking method: Hash");
    // DuplicateFullHashing belongs to another tool, so the stage does not match the record's tool.
    with([](auto& r) { r.stage = ScanStage::DuplicateFullHashing; },
         "Tool type: SimilarImages, stage DuplicateFullHashing");
    for (const auto& c : cases) {
        EXPECT_DEATH(check_progress_record(c.record), regex_escaped(c.text)) << c.text;
    }
    // The unchanged record passes the check, which shows the cases above fail only because of
    // their single change.
    check_progress_record(good);  // survives
}

TEST_F(ProgressDeathTest, TheToolTablesRefuseWhatCannotBeInARecord) {
    EXPECT_DEATH((void)max_stage_index(ToolType::None, CheckingMethod::None),
                 regex_escaped("internal error: entered unreachable code: ToolType::None is not allowed"));
    EXPECT_DEATH((void)max_stage_index(ToolType::SameMusic, CheckingMethod::Hash),
                 regex_escaped("internal error: entered unreachable code: CheckingMethod Hash in same "
                               "music mode is not allowed"));
}

TEST_F(ProgressDeathTest, StartingAStageForNoToolEndsTheProcess) {
    auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
    const std::optional<ProgressSender> sender(std::move(tx));
    // A present sender and an empty one are both tried, and ToolType::None ends the process before
    // anything depends on the sender.
    for (const auto& s : {sender, std::optional<ProgressSender>{}}) {
        EXPECT_DEATH((void)start_progress_thread(s, ScanStage::CollectingFiles, 0, ToolType::None,
                                                 CheckingMethod::None, 0),
                     regex_escaped("Cannot send progress data for ToolType::None"));
    }
}

void run_stage_without_receiver() {
    auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
    { auto gone = std::move(rx); }
    const std::optional<ProgressSender> sender(std::move(tx));
    auto handle = start_progress_thread(sender, ScanStage::CollectingFiles, 0, ToolType::SimilarImages,
                                        CheckingMethod::None, 0);
    // The sleep only keeps the process alive until the thread's failed send ends it.
    std::this_thread::sleep_for(30s);  // the first pass sends at once and fails
}

TEST_F(ProgressDeathTest, ARunningStageWhoseReceiverIsGoneEndsTheProcess) {
    EXPECT_DEATH(run_stage_without_receiver(), "Cannot send progress data");
}

TEST_F(ProgressDeathTest, RecordsBuiltOnTheThreadAreCheckedToo) {
    // Over-counting entries shows in the next periodic record.
    EXPECT_DEATH(
        {
            (void)run_stage(ScanStage::SimilarImagesCalculatingHashes, 1, 0, [](auto& h, auto&) {
                // Adding 2 entries to a total of 1 breaks the record. The sleep keeps the stage
                // running until a periodic pass builds that record and checks it.
                h.add_entries(2);
                std::this_thread::sleep_for(30s);
            });
        },
        regex_escaped("Entries checked: 2, entries to check: 1, stage SimilarImagesCalculatingHashes"));
}

// A stage value outside the table makes the thread fail while it builds its record.
void stop_a_failed_thread() {
    auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
    const std::optional<ProgressSender> sender(std::move(tx));
    // The value 99 is cast into ScanStage and lies outside the stage tables.
    auto handle = start_progress_thread(sender, static_cast<ScanStage>(99), 0, ToolType::SimilarImages,
                                        CheckingMethod::None, 0);
    // The 50 ms give the thread time to fail before the join in stop_progress_thread.
    std::this_thread::sleep_for(50ms);
    stop_progress_thread(std::move(handle));
}

TEST_F(ProgressDeathTest, AThreadThatFailedCannotBeJoinedQuietly) {
    EXPECT_DEATH(stop_a_failed_thread(),
                 regex_escaped("Cannot join progress thread - quite fatal error, but I hope, that it will "
                               "never happen :)"));
}

}  // namespace
}  // namespace quillet_core
