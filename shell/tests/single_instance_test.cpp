#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "shell/single_instance.h"
#include "test_support/temp_dir.h"

namespace pel_shell {
namespace {

using Outcome = SingleInstance::Outcome;

// A runtime folder and a socket name of the test's own.
class InstanceWorld {
public:
    InstanceWorld() {
        static int count = 0;
        name_ = "pel-instance-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        ::setenv("PELISTO_INSTANCE_NAME", name_.c_str(), 1);
    }
    ~InstanceWorld() {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("PELISTO_INSTANCE_NAME");
    }
    std::filesystem::path lock_file() const { return dir_ / (name_ + ".lock"); }

private:
    pel_test::TempDir dir_;
    std::string name_;
};

bool lock_is_held(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

const SecondStart kSelf{{"/some/file.jpg"}, "/"};

TEST(SingleInstance, TheFirstHoldsTheLockUntilItEnds) {
    InstanceWorld world;
    ASSERT_EQ(instance_lock_file(), world.lock_file());
    {
        SingleInstance first([](SecondStart) {});
        ASSERT_EQ(first.start(kSelf), Outcome::Primary);
        EXPECT_TRUE(lock_is_held(world.lock_file()));
    }
    EXPECT_FALSE(lock_is_held(world.lock_file()));
}

// The name being free shows nothing: a stopped or stuck instance that holds the lock may fail to
// take connections. Such a start ends; it never becomes a second instance.
TEST(SingleInstance, LockHeldWithoutAnswerEndsTheStart) {
    InstanceWorld world;
    const int held = ::open(world.lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        SingleInstance later([](SecondStart) {});
        EXPECT_EQ(later.start(kSelf), Outcome::Unreachable);
        EXPECT_EQ(later.error(), "Connection refused (os error 111)");
    }
    ::close(held);
    SingleInstance next([](SecondStart) {});
    EXPECT_EQ(next.start(kSelf), Outcome::Primary);
}

}  // namespace
}  // namespace pel_shell
