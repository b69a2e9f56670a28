/*
 * Jobs share one queue guarded by mutex_, and worker threads take them in order and park on wake_
 * while it is empty.
 */
#include "shell/blocking_pool.h"

namespace pel_shell {

BlockingPool::~BlockingPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void BlockingPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A new thread starts whenever the idle threads are fewer than the queued jobs.
    if (idle_ >= jobs_.size()) {
        wake_.notify_one();
    } else {
        threads_.emplace_back([this] { work(); });
    }
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            // Workers exit only once the queue is empty, so the destructor's joins also wait for
            // queued jobs.
            if (stopping_) return;
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace pel_shell
