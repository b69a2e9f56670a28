// Tests on real volumes: a mount namespace of the test process's own, so that its mounts are
// nobody else's and end with it, and the FUSE servers the tests mount in it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pel_test {

// Empty once the process has a mount namespace of its own with private mounts; else why not. The
// first call takes it, so a test file calls it before main, while the process has one thread (a
// namespace is a thread's own; threads made later share it). That takes root.
const std::string& mount_namespace_refusal();

// In a test: skipped, saying why, where the process has no mount namespace of its own.
#define NEEDS_MOUNTS()                                \
    if (!pel_test::mount_namespace_refusal().empty()) \
        GTEST_SKIP() << "needs " << pel_test::mount_namespace_refusal();

// A FUSE volume the test starts in the foreground: unmounted when it goes, and its process, which
// then ends, waited for by its id (and ended by it if it does not).
class FuseMount {
public:
    // Mounted once the mount point shows another device.
    FuseMount(const std::vector<std::string>& command, const std::filesystem::path& mount_point);
    // For a server that takes a descriptor's number as its last argument and writes a byte to it
    // once mounted.
    struct ReadyFd {};
    FuseMount(std::vector<std::string> command, const std::filesystem::path& mount_point, ReadyFd);
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Empty once mounted; else what went wrong.
    const std::string& error() const { return error_; }

private:
    // The server started with `keep_fd` left open across its exec.
    void start(const std::vector<std::string>& command, int keep_fd);

    std::filesystem::path mount_point_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace pel_test
