#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    std::filesystem::path socket_file() const { return dir_ / (name_ + ".socket"); }
    const std::filesystem::path& dir() const { return dir_.path(); }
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
        EXPECT_EQ(later.error(), "No such file or directory (os error 2)");
    }
    // An instance that quits while a start waits for it: the start becomes the instance.
    std::thread quit([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(held);
    });
    SingleInstance next([](SecondStart) {});
    EXPECT_EQ(next.start(kSelf), Outcome::Primary);
    quit.join();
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

// Without a lock, a socket that refuses connections is one whose holder is between binding and
// listening, or one an instance that ended left: a start waits a moment for it to listen, then
// takes its place.
TEST(SingleInstance, WithoutLockASocketThatKeepsRefusingIsTakenOver) {
    for (const bool closed : {true, false}) {
        InstanceWorld world;
        std::filesystem::create_directories(world.lock_file());
        const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, world.socket_file().c_str(), world.socket_file().native().size());
        ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        if (closed) ::close(holder);
        SingleInstance later([](SecondStart) {});
        EXPECT_EQ(later.start(kSelf), Outcome::Primary) << (closed ? "left" : "bound");
        if (!closed) ::close(holder);
    }
}

// The name is a socket in a folder only this user may write in: where the folder is the
// application's data folder (no runtime folder), and where it is not private, no name is taken.
TEST(SingleInstance, TheNameLivesInAFolderOnlyThisUserWritesIn) {
    {
        InstanceWorld world;
        SingleInstance first([](SecondStart) {});
        ASSERT_EQ(first.start(kSelf), Outcome::Primary);
        struct stat st {};
        ASSERT_EQ(::lstat(world.socket_file().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(instance_socket_file(), world.socket_file());
    }
    {
        InstanceWorld world;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_DATA_HOME", world.dir().c_str(), 1);
        const auto data = world.dir() / "com.tollbeck.pelisto";
        EXPECT_EQ(instance_socket_file(), data / (world.name() + ".socket"));
        {
            SingleInstance first([](SecondStart) {});
            EXPECT_EQ(first.start(kSelf), Outcome::Primary);
            EXPECT_TRUE(std::filesystem::is_socket(data / (world.name() + ".socket")));
            EXPECT_TRUE(lock_is_held(data / (world.name() + ".lock")));
        }
        ::unsetenv("XDG_DATA_HOME");
    }
    {
        InstanceWorld world;
        ::chmod(world.dir().c_str(), 0777);
        SingleInstance first([](SecondStart) {});
        EXPECT_EQ(first.start(kSelf), Outcome::Alone);
        EXPECT_FALSE(std::filesystem::exists(world.socket_file()));
    }
}

// Another user can neither hold the name nor answer for it: one that binds the name of the old
// abstract socket and listens, never answering, and tries to put a socket or a lock in the
// folder, keeps no start from becoming the instance.
TEST(SingleInstance, AnotherUserCannotHoldTheName) {
    if (::getuid() != 0) GTEST_FAIL() << "needs root, to act as another user (run the tests as root)";
    InstanceWorld world;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        if (::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, world.name().data(), world.name().size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + world.name().size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
        sockaddr_un file{};
        file.sun_family = AF_UNIX;
        std::memcpy(file.sun_path, world.socket_file().c_str(), world.socket_file().native().size());
        const int in_folder = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const char placed = ::bind(in_folder, reinterpret_cast<const sockaddr*>(&file), sizeof file) == 0 ||
                                    ::open(world.lock_file().c_str(), O_RDWR | O_CREAT, 0666) >= 0
                                ? 'p'
                                : 'r';
        (void)!::write(ready[1], &placed, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(byte, 'r') << "the other user placed a socket or a lock in the folder";
    {
        SingleInstance first([](SecondStart) {});
        EXPECT_EQ(first.start(kSelf), Outcome::Primary);
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// Quitting gives up the name and the lock at once, while the process lives on (its threads stuck
// on a frozen volume): the next start becomes the instance.
TEST(SingleInstance, AQuitGivesUpTheNameWhileTheProcessLivesOn) {
    InstanceWorld world;
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        SingleInstance instance([](SecondStart) {});
        char c = instance.start(kSelf) == Outcome::Primary ? 'p' : 'x';
        (void)!::write(to_parent[1], &c, 1);
        (void)!::read(to_child[0], &c, 1);
        instance.release();
        (void)!::write(to_parent[1], "r", 1);
        ::pause();  // lives on, holding every other descriptor it has
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
    ASSERT_EQ(c, 'p');
    EXPECT_TRUE(lock_is_held(world.lock_file()));
    EXPECT_TRUE(std::filesystem::is_socket(world.socket_file()));
    ASSERT_EQ(::write(to_child[1], "q", 1), 1);
    ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
    EXPECT_FALSE(lock_is_held(world.lock_file()));
    EXPECT_FALSE(std::filesystem::exists(world.socket_file()));
    {
        SingleInstance next([](SecondStart) {});
        EXPECT_EQ(next.start(kSelf), Outcome::Primary);
    }
    EXPECT_EQ(::kill(first, 0), 0) << "the first instance ended";
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

}  // namespace
}  // namespace pel_shell
