#include "platform/bounded_room.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace pel_platform {

// How long each side of a hand-over keeps looking before it sleeps: a delete asks the room a few
// times a file, and a thread woken from its sleep costs more than the look it runs.
constexpr auto kSpin = std::chrono::microseconds(100);

// Until `ready` or for `kSpin`, whichever comes first; whether it came.
template <class Ready>
bool spin_for(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int round = 0;; ++round) {
        if (ready()) return true;
        if ((round & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

struct BoundedRoom::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;       // under the mutex
    std::atomic<bool> has_task{false};
    std::atomic<bool> done{false};    // set under the mutex: a waiter on `changed` misses none
    bool stop = false;

    static void serve(const std::shared_ptr<Worker>& self) {
        for (;;) {
            spin_for([&] { return self->has_task.load(std::memory_order_acquire); });
            std::unique_lock lock(self->mutex);
            self->changed.wait(lock, [&] { return self->stop || self->has_task.load(); });
            if (!self->has_task.load()) return;
            std::function<void()> task = std::move(self->task);
            self->task = nullptr;
            self->has_task.store(false);
            lock.unlock();
            task();
            task = nullptr;  // what it held goes with it
            lock.lock();
            self->done.store(true, std::memory_order_release);
            lock.unlock();
            self->changed.notify_all();
        }
    }
};

BoundedRoom::BoundedRoom() = default;

BoundedRoom::~BoundedRoom() {
    const std::lock_guard lock(mutex_);
    for (const auto& worker : idle_) {
        {
            const std::lock_guard hold(worker->mutex);
            worker->stop = true;
        }
        worker->changed.notify_all();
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
    {
        const std::lock_guard hold(worker->mutex);
        worker->done.store(false);
        worker->task = std::move(task);
        worker->has_task.store(true, std::memory_order_release);
    }
    worker->changed.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + bound;
    spin_for([&] { return worker->done.load(std::memory_order_acquire); });
    // Woken now and then to see whether the program began to close.
    constexpr auto kCloseCheck = std::chrono::milliseconds(50);
    std::unique_lock hold(worker->mutex);
    while (!worker->done.load() && !closing.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        worker->changed.wait_until(hold, std::min(deadline, now + kCloseCheck));
    }
    if (worker->done.load()) {
        hold.unlock();
        const std::lock_guard lock(mutex_);
        idle_.push_back(worker);
        return true;
    }
    // Left to its system call: the thread ends once that returns.
    worker->stop = true;
    hold.unlock();
    if (!volume.empty()) {
        const std::lock_guard lock(mutex_);
        unanswered_[volume] = worker;
    }
    return false;
}

}  // namespace pel_platform
