/*
 * Runs decode requests in a pool of child worker processes, each reached over a Unix socket that
 * the worker sees as descriptor 3. call takes an idle slot (waiting on free_ until one exists),
 * starts a worker there if none runs, sends one frame and polls for the one answer under
 * wall-time, processor-time and cancel checks. Any failure goes through end, which kills, reaps
 * and records the worker's peak memory. Forks all happen on one Spawner thread, renew marks
 * running workers for replacement at their next call, and mutex_ guards slot state, ids and stats.
 */
#include "decode_workers/pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "decode_workers/protocol.h"
#include "platform/sanitizer.h"

// Read to copy this program's environment into each worker's execve.
extern char** environ;

namespace pel_decode_workers {
namespace {

using pel_platform::unexpected;
using Clock = std::chrono::steady_clock;

// How often a waiting call looks at its cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(5);

#if defined(PEL_ADDRESS_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A processor-time limit is checked at least this often.
constexpr auto kCpuPoll = std::chrono::milliseconds(1000);

std::string error_text(int error) { return std::strerror(error); }

// The processor time the process has used, all its threads; zero when it cannot be read.
std::chrono::nanoseconds cpu_time(pid_t pid) {
    clockid_t clock;
    timespec ts{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0) return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Peak resident size in kB from the VmHWM line of /proc/PID/status; 0 when the file or line is
// missing.
uint64_t high_water_kb(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The environment of a worker: the program's, with the RAW library's OpenMP kept to one thread
// (the pool is the parallelism), and under the address sanitizer, which reserves far more address
// space than any limit allows, the limit turned into the sanitizer's own resident-size limit.
std::vector<std::string> worker_environment(uint64_t memory_limit) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // Existing values are dropped so that the ones appended below are the only ones the worker
        // sees.
        if (entry.starts_with("OMP_NUM_THREADS=") || (kSanitized && entry.starts_with("ASAN_OPTIONS="))) continue;
        env.emplace_back(entry);
    }
    env.emplace_back("OMP_NUM_THREADS=1");
    if (kSanitized) {
        std::string options = "ASAN_OPTIONS=detect_leaks=0";
        if (const char* own = std::getenv("ASAN_OPTIONS")) options = fmt::format("ASAN_OPTIONS={}:detect_leaks=0", own);
        // memory_limit is in bytes; shifting by 20 gives MiB, at least 1, so a limit of 1.5 MiB
        // becomes 1.
        if (memory_limit) options += fmt::format(":hard_rss_limit_mb={}", std::max<uint64_t>(1, memory_limit >> 20));
        env.push_back(std::move(options));
    }
    return env;
}

// The pointers point into the strings' own buffers, so texts must stay alive and unchanged until
// execve; the trailing null ends the list as execve needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Setting -1 makes a second close of the same variable do nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Runs every fork on one thread that lives as long as the pool: a worker is told to die with the
// thread that started it, so that no worker outlives a crashed program, and the scan's threads
// come and go.
class Spawner {
public:
    // thread_ is the last member, so the mutex, condition variables and task pointer exist before
    // loop starts.
    Spawner() : thread_([this](std::stop_token stop) { loop(stop); }) {}
    // The jthread's own destructor then joins; the notify wakes loop out of its wait to see the
    // stop.
    ~Spawner() {
        thread_.request_stop();
        wake_.notify_all();
    }
    // Serialises callers: waits for any earlier task to clear, publishes a pointer to the caller's
    // task, then waits until loop has run it; the pointer stays valid because run blocks until
    // then.
    void run(const std::function<void()>& task) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return task_ == nullptr; });
        task_ = &task;
        finished_ = false;
        wake_.notify_all();
        done_.wait(lock, [&] { return finished_; });
        // Clearing task_ lets the next caller waiting in the first wait go ahead.
        task_ = nullptr;
        done_.notify_all();
    }

private:
    // The task runs with mutex_ held, so only one fork is in progress at a time.
    void loop(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            wake_.wait(lock, [&] { return stop.stop_requested() || (task_ && !finished_); });
            if (stop.stop_requested()) return;
            (*task_)();
            finished_ = true;
            done_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* task_ = nullptr;
    bool finished_ = false;
    std::jthread thread_;
};

// Created at the first start and kept until program exit, giving workers one long-lived parent
// thread.
Spawner& spawner() {
    static Spawner s;
    return s;
}

}  // namespace

// For /usr/bin/app this tries /usr/bin/NAME, then /usr/libexec/pelisto/NAME; the installed path is
// used only when the first is missing and it exists, else the path beside is returned even if
// missing, so the failure shows at exec.
std::filesystem::path worker_for_program(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path beside = folder / kWorkerName;
    const std::filesystem::path installed = folder.parent_path() / "libexec" / "pelisto" / kWorkerName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(beside, ec) && std::filesystem::is_regular_file(installed, ec))
        return installed;
    return beside;
}

std::filesystem::path worker_beside_program() {
    std::error_code ec;
    // When the link cannot be read, the bare name is used, which execve takes relative to the
    // current folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(kWorkerName) : worker_for_program(self);
}

// At least one slot even when the size asked is 0.
WorkerPool::WorkerPool(PoolOptions options) : options_(std::move(options)), slots_(std::max<size_t>(1, options_.size)) {}

WorkerPool::~WorkerPool() {
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        if (slot.pid <= 0) continue;
        ::kill(slot.pid, SIGKILL);
        int status = 0;
        rusage usage{};
        // Retries only on EINTR, so each worker is reaped.
        while (::wait4(slot.pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        close_fd(slot.fd);
        slot.pid = -1;
    }
}

pel_platform::Expected<void, CallError> WorkerPool::start(Slot& slot) {
    std::vector<std::string> argv_text{options_.executable.string()};
    argv_text.insert(argv_text.end(), options_.arguments.begin(), options_.arguments.end());
    std::vector<std::string> env_text = worker_environment(options_.memory_limit);
    std::vector<char*> argv = pointers(argv_text), envp = pointers(env_text);
    // Under the sanitizer no address-space limit is set; the limit travels as hard_rss_limit_mb in
    // the environment instead.
    const uint64_t limit = kSanitized ? 0 : options_.memory_limit;
    const int niceness = options_.niceness;

    int sv[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return unexpected(CallError{Failure::CannotStart, "cannot make the worker's socket: " + error_text(errno)});
    // The write end is close-on-exec: a successful exec closes it and the parent reads 0 bytes, a
    // failed exec writes its errno instead.
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        close_fd(sv[0]);
        close_fd(sv[1]);
        return unexpected(CallError{Failure::CannotStart, "cannot make the worker's pipe: " + error_text(e)});
    }
    // Out of the way of the descriptors the child sets up (0 and 3).
    int report_fd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    close_fd(report[1]);
    int socket_fd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
    close_fd(sv[1]);
    // If /dev/null cannot be opened, the worker keeps this program's standard input.
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    pid_t pid = -1;
    int fork_error = 0;
    // PR_SET_PDEATHSIG fires when the forking thread ends, so forking on a scan thread would kill
    // the worker when that thread finishes.
    spawner().run([&] {
        // Taken before fork so the child can tell if its parent died before prctl took effect.
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            sigset_t none;
            // The child inherits the spawner thread's signal mask; it is emptied so the worker
            // gets default delivery.
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (null_fd >= 0) ::dup2(null_fd, 0);
            ::dup2(socket_fd, 3);
            ::close_range(4, ~0u, CLOSE_RANGE_CLOEXEC);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Reparented already: the death signal would never come, so leave.
            if (::getppid() != parent) ::_exit(1);
            // nice only raises niceness; zero or negative values are skipped.
            if (niceness > 0) [[maybe_unused]] int ignored = ::nice(niceness);
            // RLIMIT_AS takes bytes, set as both soft and hard limit.
            if (limit) {
                const rlimit rl{limit, limit};
                ::setrlimit(RLIMIT_AS, &rl);
            }
            ::execve(argv[0], argv.data(), envp.data());
            // Reached only when execve failed: its errno goes to the parent through the pipe, and
            // 127 is the exit status.
            const int e = errno;
            [[maybe_unused]] ssize_t w = ::write(report_fd, &e, sizeof e);
            ::_exit(127);
        }
        if (pid < 0) fork_error = errno;
    });
    // The parent must drop its copy of the pipe's write end, or the read below would never see end
    // of file after a successful exec.
    close_fd(report_fd);
    close_fd(socket_fd);
    close_fd(null_fd);
    if (pid < 0) {
        close_fd(report[0]);
        close_fd(sv[0]);
        return unexpected(CallError{Failure::CannotStart, "cannot start a decode worker: " + error_text(fork_error)});
    }
    int exec_error = 0;
    ssize_t got;
    // Blocks until exec succeeds (0 bytes) or fails (an errno's bytes).
    while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close_fd(report[0]);
    // The child failed to exec and has exited; reap it so no zombie remains.
    if (got == sizeof exec_error) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close_fd(sv[0]);
        return unexpected(CallError{Failure::CannotStart,
                                    fmt::format("cannot start the decode worker {}: {}", options_.executable.string(),
                                                error_text(exec_error))});
    }
    // The slot is published with the current generation, which renew later compares against.
    std::lock_guard lock(mutex_);
    slot.pid = pid;
    slot.fd = sv[0];
    slot.generation = generation_;
    ++stats_.started;
    return {};
}

// Kills, reaps and describes the slot's worker; slot.pid must name a started worker.
std::string WorkerPool::end(Slot& slot, bool counted) {
    // Under the lock, so that cancel_busy never signals an id that was reaped and reused.
    std::lock_guard lock(mutex_);
    const pid_t pid = slot.pid;
    ::kill(pid, SIGKILL);  // also when it is already gone: a zombie keeps its id until reaped
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // ru_maxrss is in kB on Linux; the field keeps the maximum over all ended workers.
    stats_.peak_rss_kb = std::max<uint64_t>(stats_.peak_rss_kb, static_cast<uint64_t>(usage.ru_maxrss));
    close_fd(slot.fd);
    slot.pid = -1;
    // counted is false only for replacing a stale worker, which is not a failure.
    if (counted) ++stats_.ended;
    if (WIFSIGNALED(status))
        return fmt::format("decode worker {} ended by signal {} ({})", pid, WTERMSIG(status), strsignal(WTERMSIG(status)));
    if (WIFEXITED(status)) return fmt::format("decode worker {} exited with status {}", pid, WEXITSTATUS(status));
    return fmt::format("decode worker {} ended", pid);
}

pel_platform::Expected<std::string, CallError> WorkerPool::call(std::string_view request,
                                                                const std::atomic<bool>* cancel) {
    size_t index = 0;
    uint64_t id = 0;
    bool stale = false;
    {
        std::unique_lock lock(mutex_);
        const auto idle = [&](const Slot& s) { return !s.busy; };
        // Blocks until at least one slot is idle; Release below wakes one waiter per finished
        // call.
        free_.wait(lock, [&] { return std::any_of(slots_.begin(), slots_.end(), idle); });
        // A running worker first: starting one costs more than any file.
        auto it = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.busy && s.pid > 0; });
        if (it == slots_.end()) it = std::find_if(slots_.begin(), slots_.end(), idle);
        index = static_cast<size_t>(it - slots_.begin());
        it->busy = true;
        it->cancel_requested = false;
        // Unique per call and checked against the answer's id, so a stray answer is rejected.
        id = next_id_++;
        // A worker started before the last renew is replaced before use.
        stale = it->pid > 0 && it->generation != generation_;
    }
    Slot& slot = slots_[index];
    // Done outside the lock because end takes mutex_ itself.
    if (stale) end(slot, false);
    // Marks the slot idle on every return path, after any end call above.
    struct Release {
        WorkerPool& pool;
        Slot& slot;
        ~Release() {
            std::lock_guard lock(pool.mutex_);
            slot.busy = false;
            pool.free_.notify_one();
        }
    } release{*this, slot};

    // True when the caller's flag is set or cancel_busy marked this slot.
    const auto cancelled = [&] {
        if (cancel && cancel->load(std::memory_order_relaxed)) return true;
        std::lock_guard lock(mutex_);
        return slot.cancel_requested;
    };
    if (cancelled()) return unexpected(CallError{Failure::Cancelled, "cancelled"});

    const std::string frame = frame_bytes(id, request);
    // A worker that died while idle (killed from outside) is replaced once.
    for (int attempt = 0;; ++attempt) {
        if (slot.pid <= 0)
            if (auto started = start(slot); !started) return unexpected(std::move(started).error());
        size_t sent = 0;
        while (sent < frame.size()) {
            // MSG_NOSIGNAL turns a dead peer into an error instead of SIGPIPE.
            const ssize_t n = ::send(slot.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        if (sent == frame.size()) break;
        std::string how = end(slot, true);
        if (attempt == 1) return unexpected(CallError{Failure::Died, std::move(how)});
    }

    const auto deadline = Clock::now() + options_.wall_limit;
    // Processor time is measured from here, so a reused worker's earlier work does not count
    // against this call.
    const auto cpu_start = cpu_time(slot.pid);
    std::string answer;
    char buffer[16384];
    for (;;) {
        if (cancelled()) return unexpected(CallError{Failure::Cancelled, end(slot, true)});
        const auto now = Clock::now();
        if (now >= deadline)
            return unexpected(CallError{Failure::TimedOut,
                                        fmt::format("{} after the wall-time limit of {} ms", end(slot, true),
                                                    options_.wall_limit.count())});
        const auto cpu_left = options_.time_limit - (cpu_time(slot.pid) - cpu_start);
        if (cpu_left <= std::chrono::nanoseconds::zero())
            return unexpected(CallError{Failure::TimedOut,
                                        fmt::format("{} after the processor-time limit of {} ms", end(slot, true),
                                                    options_.time_limit.count())});
        // Example: deadline 3000 ms away, 400 ms of processor time left, no cancel flag: wait is
        // min(3001, 401, 1000) = 401 ms; the added 1 ms keeps poll from waking just short of a
        // limit.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
        // A worker of one thread cannot meet the limit sooner; one of several is seen within a poll.
        wait = std::min({wait, std::chrono::duration_cast<std::chrono::milliseconds>(cpu_left) + std::chrono::milliseconds(1),
                         std::chrono::milliseconds(kCpuPoll)});
        if (cancel) wait = std::min<std::chrono::milliseconds>(wait, kCancelPoll);
        pollfd p{slot.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Timed out with no data: loop back to recheck cancel and both limits.
        if (ready == 0) continue;
        const ssize_t got = ::recv(slot.fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or error: the worker is gone, reported as Cancelled when cancel_busy killed
        // it.
        if (got <= 0) {
            const bool asked = cancelled();
            std::string how = end(slot, true);
            return unexpected(CallError{asked ? Failure::Cancelled : Failure::Died, std::move(how)});
        }
        answer.append(buffer, static_cast<size_t>(got));
        // A frame is a 4-byte length, then an 8-byte id and the payload; length counts id plus
        // payload. For 100 payload bytes, length is 108, the frame 112 bytes, and the 100 bytes
        // from offset 12 are returned.
        if (answer.size() < 12) continue;
        uint32_t length = 0;
        uint64_t answer_id = 0;
        std::memcpy(&length, answer.data(), 4);
        std::memcpy(&answer_id, answer.data() + 4, 8);
        // One request gets one answer, so bytes past the first frame are as bad as a wrong length
        // or id.
        if (length < 8 || length > kMaxFrame || answer_id != id || answer.size() > 4 + size_t{length})
            return unexpected(CallError{Failure::BadAnswer, end(slot, true)});
        if (answer.size() < 4 + size_t{length}) continue;
        return answer.substr(12);
    }
}

// Kills every busy worker; its call sees the flag or end of file and returns Cancelled, and a busy
// slot with no worker yet stops at its next check.
void WorkerPool::cancel_busy() {
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        if (!slot.busy) continue;
        slot.cancel_requested = true;
        if (slot.pid > 0) ::kill(slot.pid, SIGKILL);
    }
}

// Workers keep running; call replaces each older one when it next takes its slot.
void WorkerPool::renew() {
    std::lock_guard lock(mutex_);
    ++generation_;
}

// Peak memory combines ended workers' rusage with the live workers' current high-water marks.
PoolStats WorkerPool::stats() const {
    std::lock_guard lock(mutex_);
    PoolStats out = stats_;
    for (const Slot& slot : slots_)
        if (slot.pid > 0) out.peak_rss_kb = std::max(out.peak_rss_kb, high_water_kb(slot.pid));
    return out;
}

std::vector<pid_t> WorkerPool::worker_ids() const {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> out;
    for (const Slot& slot : slots_)
        if (slot.pid > 0) out.push_back(slot.pid);
    return out;
}

}  // namespace pel_decode_workers
