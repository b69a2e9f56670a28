/*
 * Gives the process a private mount namespace once and runs FUSE servers as child processes. Each
 * server counts as mounted when its mount point's device changes or, for the ReadyFd form, when it
 * writes a byte to a pipe. The destructor detaches the mount, then reaps the child.
 */
#include "test_support/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace pel_test {

namespace fs = std::filesystem;

// The static lambda runs on the first call only; later calls return that first outcome.
const std::string& mount_namespace_refusal() {
    static const std::string refusal = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return "a mount namespace of its own (run as root, with CAP_SYS_ADMIN): " + std::string(std::strerror(errno));
        // Mounts made here must not reach the rest of the system.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "private mounts: " + std::string(std::strerror(errno));
        return std::string();
    }();
    return refusal;
}

// In the child, clearing FD_CLOEXEC lets keep_fd survive exec; a failed exec exits 127, which the
// parent sees as an early end.
void FuseMount::start(const std::vector<std::string>& command, int keep_fd) {
    pid_ = ::fork();
    if (pid_ == 0) {
        if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) error_ = command[0] + " could not be started: " + std::strerror(errno);
}

FuseMount::FuseMount(const std::vector<std::string>& command, const fs::path& mount_point) : mount_point_(mount_point) {
    fs::create_directories(mount_point);
    // The device before start; a different st_dev later means the server's volume covers the
    // folder.
    struct stat before {};
    ::stat(mount_point.c_str(), &before);
    start(command, -1);
    if (pid_ < 0) return;
    // Mounted once the folder shows another device; not a timing of the test's subject.
    for (int i = 0; i < 1000; ++i) {
        struct stat now {};
        if (::stat(mount_point.c_str(), &now) == 0 && now.st_dev != before.st_dev) return;
        int status = 0;
        // Reaps a server that already ended; pid_ -1 keeps the destructor from waiting for it
        // again.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = command[0] + " ended before it mounted (status " + std::to_string(status) + "); install it with scripts/install-deps.sh";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = command[0] + " did not mount " + mount_point.native();
}

FuseMount::FuseMount(std::vector<std::string> command, const fs::path& mount_point, ReadyFd) : mount_point_(mount_point) {
    fs::create_directories(mount_point);
    int ready[2];
    // O_CLOEXEC keeps both ends out of other children; start reopens only the write end for this
    // server.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error_ = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    command.push_back(std::to_string(ready[1]));
    start(command, ready[1]);
    ::close(ready[1]);
    // The pipe ends without a byte where the server ends before it mounts.
    char byte = 0;
    // The parent closed its write end, so read returns 0 once the server ends without writing.
    const ssize_t got = pid_ > 0 ? ::read(ready[0], &byte, 1) : 0;
    ::close(ready[0]);
    if (got != 1 && error_.empty()) error_ = command[0] + " did not mount " + mount_point.native();
}

// MNT_DETACH unmounts even while busy; the server then ends, waited for up to 500 × 10 ms before
// SIGKILL.
FuseMount::~FuseMount() {
    ::umount2(mount_point_.c_str(), MNT_DETACH);
    if (pid_ <= 0) return;
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace pel_test
