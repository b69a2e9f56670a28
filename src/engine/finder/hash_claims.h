// Who reads which candidate file of the exact method. The job's thread takes the digests in
// bucket order; readers on the pool read ahead of it. Both take candidates from here, each once,
// and the read-ahead hint that goes with a claim is bounded here too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pel_app_lib {

class HashClaims {
public:
    static constexpr size_t kNone = SIZE_MAX;

    // `bucket_of` numbers each candidate's size bucket, never decreasing. `cancel` is the scan's
    // flag; it is read only by calls made while the call that hashes is running.
    HashClaims(std::vector<uint32_t> bucket_of, const std::atomic<bool>& cancel);

    size_t size() const { return bucket_of_.size(); }

    // The job's thread works through bucket `b` from now on.
    void enter_bucket(uint32_t b) { job_bucket_.store(b); }

    // The next candidate nobody has taken, or kNone. Once the scan is cancelled nothing past the
    // job's bucket is handed out: that bucket is finished, no later one is read.
    size_t claim();
    // The job's thread takes candidate `j` itself, when nobody has.
    bool take(size_t j);
    // A read under way of `j` is of no use any more: the hashing stopped, or the scan was
    // cancelled and `j` lies past the job's bucket.
    bool useless(size_t j) const;
    // `j` has been read, its digest taken (`hashed`) or the file left out; wakes the job's thread.
    void finish(size_t j, bool hashed);
    // The job's thread, for a `j` that a reader holds: reads what claim hands out meanwhile
    // (through `read`, which finishes it), and otherwise sleeps until `j` is finished. True when
    // `j` was hashed.
    bool await(size_t j, const std::function<void(size_t)>& read);

    // Nothing more is handed out, and reads under way give up.
    void stop() { stop_.store(true); }
    bool stopped() const { return stop_.load(); }

private:
    bool past_stop(size_t j) const;

    std::vector<uint32_t> bucket_of_;
    std::unique_ptr<std::atomic<int>[]> status_;
    const std::atomic<bool>& cancel_;
    std::atomic<size_t> next_{0};  // the first candidate nobody has taken
    std::atomic<uint32_t> job_bucket_{0};
    std::atomic<bool> stop_{false};
};

// The read-ahead that goes with the claims: when candidate `j` is claimed, the candidates after
// it are asked for ahead of their reads, at most `max_files` of them and at most `budget` bytes
// counted from the end of `j`, each byte once. Files larger than memory are then never read
// ahead so far that their pages are dropped before they are read.
class ReadAhead {
public:
    ReadAhead(const std::vector<uint64_t>& sizes, uint64_t budget, size_t max_files);

    // The candidates to ask for now with the length of each, from its start.
    std::vector<std::pair<size_t, uint64_t>> on_claim(size_t j);

private:
    std::vector<uint64_t> ends_;  // bytes of the candidates up to and with each
    uint64_t budget_;
    size_t max_files_;
    std::atomic<size_t> asked_{0};  // candidates before this one were asked for
};

}  // namespace pel_app_lib
