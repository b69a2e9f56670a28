// A process started with some of descriptors 0–2 closed gets /dev/null on exactly those, and the
// first file it opens afterwards is none of the three.
#include "platform/standard_streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pel_platform {
namespace {

struct Id {
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    mode_t mode = 0;
};

bool id_of(int fd, Id& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino, st.st_rdev, st.st_mode};
    return true;
}

// In a forked child: close the descriptors marked '-' in `closed` (one character per descriptor
// 0–2), fill them, and describe each: 'n' /dev/null, 'k' the one it had, 'c' closed, '?' another;
// then '+' when a file opened next is above 2.
std::string run_in_child(const std::string& closed) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    Id null_id;
    {
        struct stat st {};
        if (::stat("/dev/null", &st) != 0) return "no /dev/null";
        null_id.rdev = st.st_rdev;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(report[0]);
        // Each kept descriptor onto a file of its own, so that "kept" cannot be /dev/null by chance.
        Id before[3];
        for (int fd = 0; fd <= 2; ++fd) {
            if (closed[fd] == '-') {
                ::close(fd);
                continue;
            }
            char name[] = "/tmp/pel_std_XXXXXX";
            const int tmp = ::mkstemp(name);
            ::unlink(name);
            ::dup2(tmp, fd);
            ::close(tmp);
            id_of(fd, before[fd]);
        }
        fill_closed_standard_streams();
        std::string text;
        for (int fd = 0; fd <= 2; ++fd) {
            Id now;
            if (!id_of(fd, now)) text += 'c';
            else if (closed[fd] != '-' && now.dev == before[fd].dev && now.ino == before[fd].ino) text += 'k';
            else if (closed[fd] == '-' && S_ISCHR(now.mode) && now.rdev == null_id.rdev) text += 'n';
            else text += '?';
        }
        const int next = ::open("/dev/null", O_RDONLY);
        text += next > 2 ? '+' : '!';
        (void)!::write(report[1], text.data(), text.size());
        _exit(0);
    }
    ::close(report[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return got;
}

TEST(StandardStreams, ClosedOnesGetDevNullOpenOnesAreKept) {
    const struct {
        const char* closed;
        const char* expected;
    } cases[] = {
        {"---", "nnn+"},  // `pelisto <&- >&- 2>&-`
        {"o--", "knn+"},  // `pelisto >&- 2>&-`
        {"o-o", "knk+"},  // a gap below an open descriptor
        {"-oo", "nkk+"},
        {"ooo", "kkk+"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_in_child(c.closed), c.expected) << c.closed;
}

}  // namespace
}  // namespace pel_platform
