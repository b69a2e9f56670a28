#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
    const std::string& name() const { return name_; }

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

// Without a lock (its path a folder) the name alone tells that an instance runs. A first instance
// whose loop never runs stands for a stopped one: it holds the name and answers nobody. More
// starts at once than its queue of connections holds: every one ends, none becomes an instance.
TEST(SingleInstance, WithoutLockAHeldNameThatNeverAnswersEndsEveryStart) {
    InstanceWorld world;
    std::filesystem::create_directories(world.lock_file());
    SingleInstance first([](SecondStart) {});
    ASSERT_EQ(first.start(kSelf), Outcome::Primary);

    constexpr int kStarts = 12;
    std::vector<Outcome> outcomes(kStarts);
    std::vector<std::string> errors(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([&, i] {
            SingleInstance later([](SecondStart) {});
            outcomes[i] = later.start(kSelf);
            errors[i] = later.error();
        });
    for (auto& t : starts) t.join();
    for (int i = 0; i < kStarts; ++i) {
        if (outcomes[i] == Outcome::Unreachable)
            EXPECT_EQ(errors[i], "no room among the starts it has yet to take within 10 s") << i;
        else
            EXPECT_EQ(outcomes[i], Outcome::NoAnswer) << i;
    }
    // The queue holds fewer than twelve: some starts met it full, the road that once went on alone.
    EXPECT_GE(std::count(outcomes.begin(), outcomes.end(), Outcome::Unreachable), 1);
}

// A name that is held but refuses connections (bound, not listening): a start waits a moment for
// its holder to listen or to let it go, takes the name once it is free, and ends when it stays held.
TEST(SingleInstance, WithoutLockARefusingNameEndsTheStartUnlessItComesFree) {
    for (const bool freed : {true, false}) {
        InstanceWorld world;
        std::filesystem::create_directories(world.lock_file());
        const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, world.name().data(), world.name().size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + world.name().size());
        ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&addr), len), 0);
        std::thread release;
        if (freed)
            release = std::thread([holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::close(holder);
            });
        SingleInstance later([](SecondStart) {});
        const Outcome outcome = later.start(kSelf);
        if (freed) {
            release.join();
            EXPECT_EQ(outcome, Outcome::Primary);
        } else {
            ::close(holder);
            EXPECT_EQ(outcome, Outcome::Unreachable);
            EXPECT_EQ(later.error(), "Connection refused (os error 111)");
        }
    }
}

// Another user's program that holds the name is no instance of ours. With the lock taken, none
// of ours runs and a start goes on without the name; without a lock it cannot tell, and ends.
TEST(SingleInstance, ANameHeldByAnotherUserEndsTheStartOnlyWithoutTheLock) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to hold the name as another user";
    for (const bool lock : {true, false}) {
        InstanceWorld world;
        if (!lock) std::filesystem::create_directories(world.lock_file());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            // Listens as nobody, and never answers.
            if (::setuid(65534) != 0) ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path + 1, world.name().data(), world.name().size());
            const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + world.name().size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        {
            SingleInstance later([](SecondStart) {});
            EXPECT_EQ(later.start(kSelf), lock ? Outcome::Alone : Outcome::Unreachable) << (lock ? "lock" : "no lock");
            EXPECT_EQ(later.error(), "the name is held by another user");
        }
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
}

}  // namespace
}  // namespace pel_shell
