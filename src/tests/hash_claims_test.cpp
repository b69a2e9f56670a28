// The exact method's hand-out of candidate files between the job's thread and its readers: what a
// cancel stops, how the job's thread waits, and how far ahead files are asked for.
#include "src/engine/finder/hash_claims.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace pel_app_lib {
namespace {

using namespace std::chrono_literals;

// Processor time the thread has used so far.
std::chrono::nanoseconds thread_time(std::thread& thread) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Three buckets of two candidates each.
const std::vector<uint32_t> kBuckets = {0, 0, 1, 1, 2, 2};

TEST(HashClaims, AfterACancelNothingPastTheJobsBucketIsHandedOutOrWorthFinishing) {
    std::atomic<bool> cancel{false};
    HashClaims claims(kBuckets, cancel);
    claims.enter_bucket(0);
    EXPECT_EQ(claims.claim(), 0u);  // a reader reads ahead freely before the cancel
    EXPECT_EQ(claims.claim(), 1u);
    EXPECT_EQ(claims.claim(), 2u);
    EXPECT_FALSE(claims.useless(2));

    cancel = true;
    EXPECT_TRUE(claims.useless(2));   // bucket 1 will never be visited: its read gives up
    EXPECT_FALSE(claims.useless(1));  // the bucket under way is finished
    EXPECT_EQ(claims.claim(), HashClaims::kNone);
    EXPECT_FALSE(claims.take(1)) << "a reader holds it";

    claims.stop();
    EXPECT_TRUE(claims.useless(1));
}

// The job's thread needs candidate 0, which a reader holds; the flag goes up meanwhile. What it
// reads while it waits stays within its bucket, and once nothing is left it sleeps: its processor
// time stays near zero however long the reader takes.
TEST(HashClaims, TheJobsThreadWaitingOnAReaderHonoursTheCancelAndSleeps) {
    std::atomic<bool> cancel{false};
    HashClaims claims(kBuckets, cancel);
    claims.enter_bucket(0);
    ASSERT_EQ(claims.claim(), 0u);  // the reader's
    cancel = true;

    std::vector<size_t> read_by_job;
    std::atomic<bool> done{false};
    bool hashed = false;
    std::thread job([&] {
        hashed = claims.await(0, [&](size_t k) {
            read_by_job.push_back(k);
            claims.finish(k, true);
        });
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    const auto spent = thread_time(job);
    EXPECT_FALSE(done.load());
    claims.finish(0, true);
    job.join();

    EXPECT_TRUE(hashed);
    EXPECT_EQ(read_by_job, std::vector<size_t>{1});
    EXPECT_LT(spent, 100ms) << "the waiting thread spins";
}

TEST(HashClaims, AFileLeftOutEndsTheWaitAsNotHashed) {
    std::atomic<bool> cancel{false};
    HashClaims claims({0, 0}, cancel);
    ASSERT_TRUE(claims.take(0));
    claims.finish(0, false);
    EXPECT_FALSE(claims.await(0, [](size_t) { FAIL() << "nothing to read"; }));
    ASSERT_EQ(claims.claim(), 1u);
    claims.finish(1, true);
    EXPECT_TRUE(claims.await(1, [](size_t) { FAIL() << "nothing to read"; }));
}

// Each claim asks for what lies ahead of it up to the file and byte bounds, each byte once.
TEST(ReadAhead, AsksForFilesAheadWithinTheBytesAndFilesAllowed) {
    using Asked = std::vector<std::pair<size_t, uint64_t>>;
    struct Case {
        const char* what;
        std::vector<uint64_t> sizes;
        uint64_t budget;
        size_t max_files;
        std::vector<size_t> claims;
        std::vector<Asked> asked;
    };
    const std::vector<Case> cases = {
        {"small files: the file bound", std::vector<uint64_t>(8, 10), 1000, 3, {0, 1, 2},
         {{{1, 10}, {2, 10}, {3, 10}}, {{4, 10}}, {{5, 10}}}},
        {"large files: the byte bound, the last one in part", std::vector<uint64_t>(6, 100), 250, 32, {0, 1, 2},
         {{{1, 100}, {2, 100}, {3, 50}}, {{4, 50}}, {{5, 50}}}},
        {"a file larger than the budget is asked for in part only", {100, 1000, 1000}, 300, 32, {0, 1},
         {{{1, 300}}, {{2, 300}}}},
        {"the last claim asks for nothing", {5, 5}, 100, 4, {0, 1}, {{{1, 5}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadAhead ahead(c.sizes, c.budget, c.max_files);
        for (size_t i = 0; i < c.claims.size(); ++i) EXPECT_EQ(ahead.on_claim(c.claims[i]), c.asked[i]) << i;
    }
}

}  // namespace
}  // namespace pel_app_lib
