#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// The folder of the lock and the socket.
std::optional<std::filesystem::path> instance_folder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') return std::filesystem::path(run);
    if (auto base = pel_platform::folders::local_app_data()) return *base / std::string(kIdentifier);
    return std::nullopt;
}

// A folder of this user's in which nobody else may write, so that nobody else can place, remove
// or answer for the socket; its descriptor, or -1 with `why` told.
int open_private_folder(const std::filesystem::path& dir, std::string& why) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // the data folder; the runtime folder is there
    const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = pel_platform::files::os_error_text(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "not a folder of this user's that only this user may write in";
        ::close(fd);
        return -1;
    }
    return fd;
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
    if (auto dir = instance_folder()) return *dir / (instance_socket_name() + ".lock");
    return std::nullopt;
}

std::optional<std::filesystem::path> instance_socket_file() {
    if (auto dir = instance_folder()) return *dir / (instance_socket_name() + ".socket");
    return std::nullopt;
}

SingleInstance::Outcome SingleInstance::start(const SecondStart& self) {
    const auto folder = instance_folder();
    std::string why = "neither a runtime folder nor a data folder is known";
    if (folder) dir_fd_ = open_private_folder(*folder, why);
    if (dir_fd_ < 0) {
        PEL_LOG_WARN(kTarget, "no folder for the instance's name ({}): {}; this instance takes no later starts",
                     folder ? folder->string() : std::string(), why);
        return Outcome::Alone;
    }
    // Through the folder's descriptor where the path is too long for a socket's address.
    const auto file = *instance_socket_file();
    socket_path_ = file.native();
    if (socket_path_.size() >= sizeof(sockaddr_un::sun_path))
        socket_path_ = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + file.filename().native();
    if (socket_path_.size() >= sizeof(sockaddr_un::sun_path)) {
        PEL_LOG_WARN(kTarget, "the instance's socket name {} is too long; this instance takes no later starts",
                     file.string());
        return Outcome::Alone;
    }

    // The lock tells whether an instance runs, even one that has not taken the name yet; its holder
    // alone takes the name, and a socket left in its place is of an instance that ended.
    const auto lock = *instance_lock_file();
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        const int err = errno;  // before the log's own calls
        PEL_LOG_WARN(kTarget, "no instance lock at {}: {}; the socket alone tells whether one runs", lock.string(),
                     pel_platform::files::os_error_text(err));
    }
    // The holder binds just after taking the lock and listens just after binding: a refusal may
    // come in between, and the lock may come free (an instance that quits) while this start waits.
    const auto refusals_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool stale_removed = false;
    for (;;) {
        if (lock_fd_ >= 0 && !lock_held_) {
            int rc;
            do rc = ::flock(lock_fd_, LOCK_EX | LOCK_NB);
            while (rc != 0 && errno == EINTR);
            if (rc == 0) {
                lock_held_ = true;
            } else if (const int err = errno; err != EWOULDBLOCK) {
                PEL_LOG_WARN(kTarget, "no instance lock at {}: {}; the socket alone tells whether one runs",
                             lock.string(), pel_platform::files::os_error_text(err));
                ::close(lock_fd_);
                lock_fd_ = -1;
            }
        }
        const bool instance_runs = lock_fd_ >= 0 && !lock_held_;
        bool name_held = true;
        if (!instance_runs) {
            if (lock_held_) ::unlink(socket_path_.c_str());
            if (take_name()) return Outcome::Primary;
            name_held = errno == EADDRINUSE;
        }
        // Someone holds the lock or the name: hand this start over. Whoever holds the name and does
        // not answer (a stopped instance, one too busy to take more starts) ends this start.
        if (const auto outcome = hand_over(self)) return *outcome;
        if (std::chrono::steady_clock::now() < refusals_until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Without a lock, a socket that refuses for that long was left by an instance that ended.
        if (!instance_runs && name_held && !stale_removed) {
            stale_removed = true;
            ::unlink(socket_path_.c_str());
            continue;
        }
        // No socket of its own could be made, and nobody listens on the name: go on without one.
        if (!instance_runs && !name_held) return Outcome::Alone;
        return Outcome::Unreachable;
    }
}

bool SingleInstance::take_name() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path_.data(), socket_path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    struct stat st {};
    if (::listen(fd, 8) != 0 || ::stat(socket_path_.c_str(), &st) != 0) {
        const int err = errno;
        ::unlink(socket_path_.c_str());
        ::close(fd);
        errno = err;
        return false;
    }
    ::chmod(socket_path_.c_str(), 0600);
    bound_dev_ = st.st_dev;
    bound_ino_ = st.st_ino;
    listen_fd_ = fd;
    watch_ = g_unix_fd_add(fd, G_IO_IN, on_connection, &callback_);
    return true;
}

std::optional<SingleInstance::Outcome> SingleInstance::hand_over(const SecondStart& self) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path_.data(), socket_path_.size());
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        error_ = err == EAGAIN || err == EWOULDBLOCK
                     ? "no room among the starts it has yet to take within " + std::to_string(kAnswerLimitSeconds) + " s"
                     : pel_platform::files::os_error_text(err);
        if (err == ECONNREFUSED || err == ENOENT) return std::nullopt;  // nobody listens
        return Outcome::Unreachable;
    }
    Outcome outcome = Outcome::Unreachable;
    ucred cred{};
    socklen_t clen = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || cred.uid != ::getuid()) {
        error_ = "the name is held by another user";
        // No instance of ours holds the name then; with the lock taken here none runs at all, and
        // every later start finds the lock held and ends. Without the lock it cannot be told.
        if (lock_held_) {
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

void SingleInstance::release() {
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    if (listen_fd_ >= 0) {
        // Only the socket this instance made: a start without the lock may have put its own there.
        struct stat st {};
        if (::stat(socket_path_.c_str(), &st) == 0 && st.st_dev == bound_dev_ && st.st_ino == bound_ino_)
            ::unlink(socket_path_.c_str());
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    // After the name: a start that finds the lock free finds no socket of this instance.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    lock_held_ = false;
    if (dir_fd_ >= 0) ::close(dir_fd_);
    dir_fd_ = -1;
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace pel_shell
