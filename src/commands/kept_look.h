// A look at a copy a group keeps, bounded in time. The kept copy may lie on a volume that stopped
// answering (a hard NFS mount, an sshfs whose server is gone), and a stat there waits for hours:
// the look runs on a thread of its own, and the job stops waiting after its bound and goes on
// with the next file. The thread holds only its own copy of the path and the slot it answers in,
// so it may end long after the job, or with the process.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pel_app_lib {

struct KeptLook {
    enum class Kind {
        Answered,  // `st` holds the file's stat
        Failed,    // the stat failed with `error`
        NoAnswer,  // nothing came in time
    };
    Kind kind = Kind::NoAnswer;
    struct stat st {};
    int error = 0;
    // The path is the root of a mount: a file bind-mounted over another name shows the mounted
    // file, and is no copy of it.
    bool mount_root = false;
    // The canonical folder of the path, when asked for and found; else empty.
    std::filesystem::path real_folder;
};

struct KeptLookAsk {
    std::filesystem::path path;
    // A regular file is opened and its stat taken through the descriptor: a network or FUSE
    // volume answers a stat from its cache, but checks an open against the server.
    bool open_it = false;
    bool real_folder = false;
};

// The stat of `ask.path` (links followed), taken on the caller's thread: for a task of KeptLooks.
KeptLook take_look(const KeptLookAsk& ask);

// The looks of one process's deletions at the copies groups keep, each on a thread of its own.
// Thread-safe.
class KeptLooks {
public:
    KeptLooks();
    ~KeptLooks();
    KeptLooks(const KeptLooks&) = delete;
    KeptLooks& operator=(const KeptLooks&) = delete;

    // Runs `task` on a thread of its own; true once it returned within `bound`, false when it
    // did not, or once `closing` is set while it waits. The task then goes on alone: it must
    // hold only what it owns or shares. `volume` is the mount point of what the task looks at, as
    // the mount table gives it: while a task there has still not returned, another is not run
    // there and is false at once.
    bool run(std::function<void()> task, const std::string& volume, std::chrono::milliseconds bound,
             const std::atomic<bool>& closing);

private:
    struct Worker;
    std::shared_ptr<Worker> idle_worker();

    std::mutex mutex_;
    std::vector<std::shared_ptr<Worker>> idle_;
    std::unordered_map<std::string, std::shared_ptr<Worker>> unanswered_;  // by volume
};

}  // namespace pel_app_lib
