/*
 * Hands out candidate files to the job's thread and the pool's readers, each once, through one
 * cursor that claim and take both advance. Each candidate's outcome goes into its own atomic
 * status, on which await sleeps until finish stores it, so every claimed index must be finished.
 */
#include "src/engine/finder/hash_claims.h"

#include <algorithm>

namespace pel_app_lib {
namespace {

enum : int { kPending = 0, kHashed = 1, kLeftOut = 2 };

}  // namespace

HashClaims::HashClaims(std::vector<uint32_t> bucket_of, const std::atomic<bool>& cancel)
    : bucket_of_(std::move(bucket_of)),
      status_(std::make_unique<std::atomic<int>[]>(bucket_of_.size())),
      cancel_(cancel) {}

bool HashClaims::past_stop(size_t j) const {
    // bucket_of_ never decreases, so after a cancel the job's bucket and earlier ones are still
    // handed out and only later buckets stop.
    return stop_.load() || (cancel_.load() && bucket_of_[j] > job_bucket_.load());
}

size_t HashClaims::claim() {
    size_t j = next_.load();
    while (j < bucket_of_.size()) {
        if (past_stop(j)) return kNone;
        // On failure j is reloaded with the current cursor, so the stop is checked again for that
        // candidate before the next try.
        if (next_.compare_exchange_weak(j, j + 1)) return j;
    }
    return kNone;
}

bool HashClaims::take(size_t j) {
    size_t expected = j;
    // Succeeds only when the cursor stands exactly at j; if a reader claimed j first, the job's
    // thread waits for it through await.
    return next_.compare_exchange_strong(expected, j + 1);
}

bool HashClaims::useless(size_t j) const { return past_stop(j); }

void HashClaims::finish(size_t j, bool hashed) {
    status_[j].store(hashed ? kHashed : kLeftOut);
    status_[j].notify_all();
}

bool HashClaims::await(size_t j, const std::function<void(size_t)>& read) {
    for (;;) {
        const int status = status_[j].load();
        if (status != kPending) return status == kHashed;
        if (const size_t other = claim(); other != kNone) {
            read(other);
            continue;
        }
        // Its reader stores the end and wakes this thread; no time is spent until then.
        status_[j].wait(kPending);
    }
}

ReadAhead::ReadAhead(const std::vector<uint64_t>& sizes, uint64_t budget, size_t max_files)
    : ends_(sizes.size()), budget_(budget), max_files_(max_files) {
    uint64_t total = 0;
    for (size_t k = 0; k < sizes.size(); ++k) ends_[k] = total += sizes[k];
}

std::vector<std::pair<size_t, uint64_t>> ReadAhead::on_claim(size_t j) {
    std::vector<std::pair<size_t, uint64_t>> out;
    if (j >= ends_.size()) return out;
    // The window: the candidates after j that start within the budget.
    const uint64_t from = ends_[j];
    const size_t last = std::min(ends_.size(), j + 1 + max_files_);
    size_t end = j + 1;
    while (end < last && ends_[end - 1] - from < budget_) ++end;
    // Each candidate is asked for by one claim only: the first whose window reaches it.
    size_t asked = asked_.load();
    do {
        if (asked >= end) return out;
    } while (!asked_.compare_exchange_weak(asked, end));
    for (size_t k = std::max(asked, j + 1); k < end; ++k) {
        const uint64_t start = k == 0 ? 0 : ends_[k - 1];
        // The length is cut at budget bytes past the end of j. Example: sizes 10, 20, 30 give ends
        // 10, 30, 60; with a budget of 40 and max_files of 2 or more, claiming 0 asks for all 20
        // bytes of 1 and 20 of the 30 bytes of 2.
        out.emplace_back(k, std::min(ends_[k] - start, from + budget_ - start));
    }
    return out;
}

}  // namespace pel_app_lib
