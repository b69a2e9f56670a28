#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "shell/context.h"

namespace pel_shell {
namespace {

constexpr std::string_view kTarget = "pel_shell::single_instance";
constexpr size_t kMaxMessage = 1 << 20;

sockaddr_un address(const std::string& name, socklen_t& len) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.data(), n);  // abstract: leading NUL, no file
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

// MSG_NOSIGNAL: a peer that went away is an error here, never a signal that ends the process.
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One connection of a later start, read without blocking the main loop.
struct Peer {
    int fd;
    std::string message;
    SingleInstance::Callback* callback;
};

gboolean on_peer_readable(gint fd, GIOCondition, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            peer->message.append(buf, static_cast<size_t>(n));
            if (peer->message.size() > kMaxMessage) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        // End of the message.
        if (n == 0) {
            if (auto start = decode_second_start(peer->message)) {
                (void)write_all(fd, "k");
                (*peer->callback)(std::move(*start));
            }
        }
        break;
    }
    ::close(fd);
    delete peer;
    return G_SOURCE_REMOVE;
}

gboolean on_connection(gint listen_fd, GIOCondition, gpointer data) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return G_SOURCE_CONTINUE;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        PEL_LOG_WARN(kTarget, "refused a start handed over by another user");
        ::close(fd);
        return G_SOURCE_CONTINUE;
    }
    auto* peer = new Peer{fd, {}, static_cast<SingleInstance::Callback*>(data)};
    g_unix_fd_add(fd, G_IO_IN, on_peer_readable, peer);
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::string encode_second_start(const SecondStart& start) {
    // Each text followed by a NUL: the count, the arguments, the folder. A text cannot hold NUL.
    std::string m = std::to_string(start.args.size());
    m += '\0';
    for (const auto& a : start.args) {
        m += a;
        m += '\0';
    }
    m += start.cwd;
    m += '\0';
    return m;
}

std::optional<SecondStart> decode_second_start(const std::string& message) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < message.size()) {
        const size_t end = message.find('\0', at);
        if (end == std::string::npos) return std::nullopt;
        parts.emplace_back(message, at, end - at);
        at = end + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    char* rest = nullptr;
    const unsigned long count = std::strtoul(parts[0].c_str(), &rest, 10);
    if (parts[0].empty() || *rest != '\0' || count != parts.size() - 2) return std::nullopt;
    SecondStart start;
    start.args.assign(parts.begin() + 1, parts.end() - 1);
    start.cwd = parts.back();
    return start;
}

std::string instance_socket_name() {
    if (const char* name = std::getenv("PELISTO_INSTANCE_NAME"); name && *name) return name;
    return "pelisto-" + std::to_string(::getuid());
}

std::optional<std::filesystem::path> instance_lock_file() {
    const std::string name = instance_socket_name() + ".lock";
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') return std::filesystem::path(run) / name;
    if (auto base = pel_platform::folders::local_app_data()) return *base / std::string(kIdentifier) / name;
    return std::nullopt;
}

SingleInstance::Outcome SingleInstance::start(const SecondStart& self) {
    // The lock tells whether an instance runs, even one that has not taken the name yet. Without
    // it the name tells: a stopped or stuck instance fails to take a connection, as a name nobody
    // holds does, but its name stays taken, and binding to it says so.
    bool instance_runs = false;
    if (auto file = instance_lock_file()) {
        lock_fd_ = ::open(file->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        int rc = -1;
        if (lock_fd_ >= 0) {
            do rc = ::flock(lock_fd_, LOCK_EX | LOCK_NB);
            while (rc != 0 && errno == EINTR);
        }
        if (rc != 0) {
            const int err = errno;
            instance_runs = lock_fd_ >= 0 && err == EWOULDBLOCK;
            if (!instance_runs)
                PEL_LOG_WARN(kTarget, "no instance lock at {}: {}; the socket's name alone tells whether one runs",
                             file->string(), pel_platform::files::os_error_text(err));
            if (lock_fd_ >= 0) ::close(lock_fd_);
            lock_fd_ = -1;
        }
    }
    // The lock's holder takes the name just after the lock, and binds before it listens: a refusal
    // may come in between, and one that lasts means nobody listens on the name.
    const auto refusals_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        // Only the holder of the lock, or with no lock to be had anyone, may take the name.
        bool name_held = true;
        if (!instance_runs) {
            socklen_t len = 0;
            const sockaddr_un addr = address(instance_socket_name(), len);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && ::listen(fd, 8) == 0) {
                listen_fd_ = fd;
                watch_ = g_unix_fd_add(fd, G_IO_IN, on_connection, &callback_);
                return Outcome::Primary;
            }
            name_held = fd >= 0 && errno == EADDRINUSE;
            if (fd >= 0) ::close(fd);
        }
        // Someone holds the lock or the name: hand this start over. Whoever holds the name and does
        // not answer (a stopped instance, one too busy to take more starts, another user's program)
        // ends this start, lock or no lock: only a start that finds the name free runs.
        if (const auto outcome = hand_over(self)) return *outcome;
        if (std::chrono::steady_clock::now() < refusals_until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // No socket of its own could be made, and nobody listens on the name: go on without one.
        if (!instance_runs && !name_held) return Outcome::Alone;
        return Outcome::Unreachable;
    }
}

std::optional<SingleInstance::Outcome> SingleInstance::hand_over(const SecondStart& self) {
    socklen_t len = 0;
    const sockaddr_un addr = address(instance_socket_name(), len);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = pel_platform::files::os_error_text(errno);
        return std::nullopt;
    }
    // A running instance answers at once from its main loop; one that does not within the limit
    // is stuck, and this start gives up rather than wait for ever. The limit also bounds the wait
    // for room in a queue of starts that stays full.
    const timeval limit{static_cast<time_t>(kAnswerLimitSeconds), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        const int err = errno;
        ::close(fd);
        error_ = err == EAGAIN || err == EWOULDBLOCK
                     ? "no room among the starts it has yet to take within " + std::to_string(kAnswerLimitSeconds) + " s"
                     : pel_platform::files::os_error_text(err);
        if (err == ECONNREFUSED) return std::nullopt;
        return Outcome::Unreachable;
    }
    Outcome outcome = Outcome::Unreachable;
    ucred cred{};
    socklen_t clen = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || cred.uid != ::getuid()) {
        error_ = "the name is held by another user";
        // No instance of ours holds the name then; with the lock taken here none runs at all, and
        // every later start finds the lock held and ends. Without the lock it cannot be told.
        if (lock_fd_ >= 0) {
            PEL_LOG_WARN(kTarget, "the instance name is held by another user; this instance takes no later starts");
            outcome = Outcome::Alone;
        }
    } else if (!write_all(fd, encode_second_start(self)) || ::shutdown(fd, SHUT_WR) != 0) {
        error_ = pel_platform::files::os_error_text(errno);
    } else {
        char answer = 0;
        ssize_t n;
        do n = ::read(fd, &answer, 1);
        while (n < 0 && errno == EINTR);
        if (n == 1) outcome = Outcome::HandedOver;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) outcome = Outcome::NoAnswer;
        else error_ = n < 0 ? pel_platform::files::os_error_text(errno) : "it ended the connection without an answer";
    }
    ::close(fd);
    return outcome;
}

SingleInstance::~SingleInstance() {
    if (watch_) g_source_remove(watch_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace pel_shell
