#include "src/commands/kept_look.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "src/commands/presence.h"

namespace pel_app_lib {
namespace {

struct stat stat_of_statx(const struct statx& sx) {
    struct stat st {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = off_t(sx.stx_size);
    st.st_blksize = blksize_t(sx.stx_blksize);
    st.st_blocks = blkcnt_t(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    return st;
}

}  // namespace

KeptLook take_look(const KeptLookAsk& ask) {
    KeptLook out;
    struct statx sx {};
    if (::statx(AT_FDCWD, ask.path.c_str(), 0, STATX_BASIC_STATS, &sx) != 0) {
        out.kind = KeptLook::Kind::Failed;
        out.error = errno;
        return out;
    }
    out.kind = KeptLook::Kind::Answered;
    out.st = stat_of_statx(sx);
    out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    // Only a regular file is opened: a device or FIFO in its place is changed, and never opened.
    if (ask.open_it && S_ISREG(out.st.st_mode)) {
        const int fd = ::open(ask.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (presence_after_stat_error(error) == Presence::Absent) {
                out.kind = KeptLook::Kind::Failed;
                out.error = error;
                return out;
            }
            // Not ours to read: the stat alone tells.
        } else {
            struct stat held {};
            if (::fstat(fd, &held) == 0) out.st = held;
            ::close(fd);
        }
    }
    if (ask.real_folder) {
        const std::filesystem::path folder = ask.path.has_parent_path() ? ask.path.parent_path() : ".";
        if (char* real = ::realpath(folder.c_str(), nullptr)) {
            out.real_folder = real;
            std::free(real);
        }
    }
    return out;
}

struct KeptLooks::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
    bool done = false;
    bool stop = false;

    static void serve(const std::shared_ptr<Worker>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->changed.wait(lock, [&] { return self->stop || self->task; });
            if (!self->task) return;
            std::function<void()> task = std::move(self->task);
            self->task = nullptr;
            lock.unlock();
            task();
            task = nullptr;  // what it held goes with it
            lock.lock();
            self->done = true;
            self->changed.notify_all();
        }
    }
};

KeptLooks::KeptLooks() = default;

KeptLooks::~KeptLooks() {
    const std::lock_guard lock(mutex_);
    for (const auto& worker : idle_) {
        {
            const std::lock_guard hold(worker->mutex);
            worker->stop = true;
        }
        worker->changed.notify_all();
    }
}

std::shared_ptr<KeptLooks::Worker> KeptLooks::idle_worker() {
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

bool KeptLooks::run(std::function<void()> task, const std::string& volume, std::chrono::milliseconds bound,
                    const std::atomic<bool>& closing) {
    if (!volume.empty()) {
        const std::lock_guard lock(mutex_);
        if (const auto at = unanswered_.find(volume); at != unanswered_.end()) {
            {
                const std::lock_guard hold(at->second->mutex);
                if (!at->second->done) return false;
            }
            unanswered_.erase(at);  // it returned since: the volume is asked again
        }
    }
    if (closing.load()) return false;
    const std::shared_ptr<Worker> worker = idle_worker();
    if (!worker) {  // no thread to be had: run here, unbounded
        task();
        return true;
    }
    {
        const std::lock_guard hold(worker->mutex);
        worker->done = false;
        worker->task = std::move(task);
    }
    worker->changed.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Woken now and then to see whether the program began to close.
    constexpr auto kCloseCheck = std::chrono::milliseconds(50);
    std::unique_lock hold(worker->mutex);
    while (!worker->done && !closing.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        worker->changed.wait_until(hold, std::min(deadline, now + kCloseCheck));
    }
    if (worker->done) {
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

}  // namespace pel_app_lib
