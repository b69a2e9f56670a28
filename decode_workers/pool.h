// A small pool of decode worker processes. Each worker is a separate executable, started on first
// use and again after it died, that answers one request at a time over a socket pair. A worker
// that dies, overruns the time limit of its request or is cancelled costs that request only: it
// is ended by its id and reaped, and the next request starts a fresh one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace pel_decode_workers {

// The file name of the shipped worker, which lies beside the program that uses it in the build
// tree, and in libexec/pelisto/ beside the program's bin/ once installed.
inline constexpr const char* kWorkerName = "pelisto-decode-worker";

// The worker of the program at `program`: beside it when there is one, else where an install puts
// it; the path beside it when neither exists, so that the failure to start names that.
std::filesystem::path worker_for_program(const std::filesystem::path& program);

// The worker of the running program (/proc/self/exe).
std::filesystem::path worker_beside_program();

struct PoolOptions {
    std::filesystem::path executable;
    std::vector<std::string> arguments;  // after the program name
    size_t size = 1;                     // workers at most, one per calling thread
    std::chrono::milliseconds time_limit{60'000};
    uint64_t memory_limit = uint64_t{2} << 30;  // address space of a worker in bytes; 0: none
    // Added to the program's nice value in each worker: a scan that keeps every core busy decoding
    // leaves the window and its page the processor time to draw.
    int niceness = 10;
};

enum class Failure : uint8_t {
    Died,         // ended by a signal, or left without answering (a fault, the memory limit)
    TimedOut,     // ended by the pool after the time limit
    Cancelled,    // ended by the pool because the caller's flag was raised
    CannotStart,  // the executable could not be started
    BadAnswer,    // answered something that is not a frame of this request
};

struct CallError {
    Failure failure = Failure::Died;
    std::string text;  // what happened, for a log line
};

struct PoolStats {
    uint64_t started = 0;     // processes started
    uint64_t ended = 0;       // processes ended by a failure (died, timed out, cancelled)
    uint64_t peak_rss_kb = 0; // largest resident size any worker reached, ended or alive
};

class WorkerPool {
public:
    explicit WorkerPool(PoolOptions options);
    // Ends every worker and reaps it.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Sends one request and waits for its answer. Any number of threads may call at once; each
    // call has a worker to itself, and waits for one when all are busy. A raised `cancel` ends
    // the call's worker within a few milliseconds.
    pel_platform::Expected<std::string, CallError> call(std::string_view request,
                                                        const std::atomic<bool>* cancel = nullptr);

    // Ends every busy worker now; their calls answer Cancelled.
    void cancel_busy();

    PoolStats stats() const;
    // The ids of the worker processes alive now.
    std::vector<pid_t> worker_ids() const;
    const PoolOptions& options() const { return options_; }

private:
    struct Slot {
        pid_t pid = -1;
        int fd = -1;
        bool busy = false;
        bool cancel_requested = false;
    };

    pel_platform::Expected<void, CallError> start(Slot& slot);
    // Kills (when asked) and reaps the slot's process; the text says how it ended.
    std::string end(Slot& slot, bool kill_first);
    void note_rss(uint64_t kb);

    PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable free_;
    std::vector<Slot> slots_;
    uint64_t next_id_ = 1;
    PoolStats stats_;
};

}  // namespace pel_decode_workers
