#include "platform/bounded_room.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace pel_platform {

// How long each side of a hand-over keeps looking before it sleeps: a delete asks the room a few
// times a file, and a thread woken from its sleep costs more than the look it runs. The worker
// waits out the rest of a file's removal between two looks; the caller only a look.
constexpr auto kWorkerSpin = std::chrono::microseconds(1000);
constexpr auto kCallerSpin = std::chrono::microseconds(200);

// Until `ready` or for `spin`, whichever comes first; whether it came.
// A yield is a system call, and the spin would cost more than the sleep it spares.
template <class Ready>
bool spin_for(std::chrono::microseconds spin, Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int round = 0;; ++round) {
        if (ready()) return true;
        if ((round & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// A hand-over takes no lock where the other side is still looking: each side sleeps on the
// condition only after saying so (`sleeping`, `waiting`), and the other wakes it only then. Each
// side stores its own flag before it reads the other's (sequentially consistent), so a wake-up is
// never lost.
struct BoundedRoom::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;          // handed over before `has_task`
    std::atomic<bool> has_task{false};
    std::atomic<bool> done{false};
    std::atomic<bool> sleeping{false};   // the worker waits on `changed` for a task
    std::atomic<bool> waiting{false};    // the caller waits on `changed` for `done`
    std::atomic<bool> stop{false};

    void wake() {
        { const std::lock_guard hold(mutex); }
        changed.notify_all();
    }

    static void serve(const std::shared_ptr<Worker>& self) {
        for (;;) {
            if (!spin_for(kWorkerSpin, [&] { return self->has_task.load() || self->stop.load(); })) {
                std::unique_lock lock(self->mutex);
                self->sleeping.store(true);
                self->changed.wait(lock, [&] { return self->stop.load() || self->has_task.load(); });
                self->sleeping.store(false);
            }
            if (!self->has_task.load()) return;
            std::function<void()> task = std::move(self->task);
            self->task = nullptr;
            self->has_task.store(false);
            task();
            task = nullptr;  // what it held goes with it
            self->done.store(true);
            if (self->waiting.load()) self->wake();
        }
    }
};

BoundedRoom::BoundedRoom() = default;

BoundedRoom::~BoundedRoom() {
    const std::lock_guard lock(mutex_);
    for (const auto& worker : idle_) {
        worker->stop.store(true);
        worker->wake();
    }
}

std::shared_ptr<BoundedRoom::Worker> BoundedRoom::idle_worker() {
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::shared_ptr<Worker> worker = std::move(idle_.back());
            idle_.pop_back();
            return worker;
        }
    }
    auto worker = std::make_shared<Worker>();
    try {
        std::thread(Worker::serve, worker).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return worker;
}

bool BoundedRoom::unanswered(const std::string& volume) {
    if (volume.empty()) return false;
    const std::lock_guard lock(mutex_);
    const auto at = unanswered_.find(volume);
    if (at == unanswered_.end()) return false;
    {
        if (!at->second->done.load()) return true;
    }
    unanswered_.erase(at);  // it returned since: the volume is asked again
    return false;
}

bool BoundedRoom::run(std::function<void()> task, const std::string& volume, std::chrono::milliseconds bound) {
    static const std::atomic<bool> never{false};
    return run(std::move(task), volume, bound, never);
}

bool BoundedRoom::run(std::function<void()> task, const std::string& volume, std::chrono::milliseconds bound,
                      const std::atomic<bool>& closing) {
    if (unanswered(volume) || closing.load()) return false;
    const std::shared_ptr<Worker> worker = idle_worker();
    if (!worker) {  // no thread to be had: run here, unbounded
        task();
        return true;
    }
    // The worker is idle: it reads the task only once `has_task` is set.
    worker->done.store(false);
    worker->task = std::move(task);
    worker->has_task.store(true);
    if (worker->sleeping.load()) worker->wake();

    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (!spin_for(kCallerSpin, [&] { return worker->done.load(); })) {
        // Woken now and then to see whether the program began to close.
        constexpr auto kCloseCheck = std::chrono::milliseconds(50);
        std::unique_lock hold(worker->mutex);
        worker->waiting.store(true);
        while (!worker->done.load() && !closing.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            worker->changed.wait_until(hold, std::min(deadline, now + kCloseCheck));
        }
        worker->waiting.store(false);
    }
    if (worker->done.load()) {
        const std::lock_guard lock(mutex_);
        idle_.push_back(worker);
        return true;
    }
    // Left to its system call: the thread ends once that returns.
    worker->stop.store(true);
    if (!volume.empty()) {
        const std::lock_guard lock(mutex_);
        unanswered_[volume] = worker;
    }
    return false;
}

}  // namespace pel_platform
