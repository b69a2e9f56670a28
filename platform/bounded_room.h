// A room for calls that may never return: a look at a volume that stopped answering (a hard NFS
// mount, an sshfs whose server is gone, a disk that hangs) waits in the kernel for hours. Each
// call runs on a thread of the room's own, and its caller stops waiting after a bound and goes on.
// A call left waiting holds only what its task owns or shares, so it may end long after its
// caller, or with the process.
//
// The room keeps, per volume, the call that did not return: while it still waits, the volume is
// not asked again, and every later call there is refused at once. One volume that does not answer
// is so met once, not once for each file or entry of it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pel_platform {

class BoundedRoom {
public:
    BoundedRoom();
    ~BoundedRoom();
    BoundedRoom(const BoundedRoom&) = delete;
    BoundedRoom& operator=(const BoundedRoom&) = delete;

    // Runs `task` on a thread of its own; true once it returned within `bound`, false when it did
    // not, or once `closing` is set while it waits. The task then goes on alone. `volume` names
    // what the task looks at (a mount point, a source): while a task there has still not
    // returned, another is not run there and is false at once. An empty `volume` is no volume:
    // its calls are bounded, and never refused for another's.
    bool run(std::function<void()> task, const std::string& volume, std::chrono::milliseconds bound,
             const std::atomic<bool>& closing);
    bool run(std::function<void()> task, const std::string& volume, std::chrono::milliseconds bound);

    // Whether a call on `volume` is still waiting past its bound: the next one there is refused.
    bool unanswered(const std::string& volume);

private:
    struct Worker;
    std::shared_ptr<Worker> idle_worker();

    std::mutex mutex_;
    std::vector<std::shared_ptr<Worker>> idle_;
    std::unordered_map<std::string, std::shared_ptr<Worker>> unanswered_;  // by volume
};

}  // namespace pel_platform
