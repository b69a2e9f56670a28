// One running instance per user. The running instance holds a lock (flock) on a file in the
// user's runtime folder and listens on a Unix socket beside it; a folder only the user may write
// in, so that no other user can hold or answer for the name. A later start finds the lock or the
// name held, connects, hands over its arguments and working folder, waits for the answer and
// ends. Only a start that takes the lock (where one can be had) becomes the running instance: one
// that finds it held and cannot hand over ends, whatever became of its connection. Only peers of
// the same user are heard (SO_PEERCRED).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pel_shell {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

// The handover message and its reading; nullopt for a message that is not one.
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(const std::string& message);

// "pelisto-<uid>", or $PELISTO_INSTANCE_NAME when set (tests run side by side).
std::string instance_socket_name();

// "<runtime folder>/<socket name>.lock" and ".socket": $XDG_RUNTIME_DIR, else the application's
// own folder in the local application-data folder; nullopt when neither is known.
std::optional<std::filesystem::path> instance_lock_file();
std::optional<std::filesystem::path> instance_socket_file();

// How long a later start waits for the running instance to take its start.
inline constexpr int kAnswerLimitSeconds = 10;

class SingleInstance {
public:
    enum class Outcome { Primary, HandedOver, NoAnswer, Unreachable, Alone };
    using Callback = std::function<void(SecondStart)>;

    explicit SingleInstance(Callback on_second_start) : callback_(std::move(on_second_start)) {}
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Primary: this process holds the lock (where one could be had) and listens; the callback
    // runs on the GLib main loop for each later start. HandedOver: a running instance took this
    // start; the caller ends with status 0. NoAnswer: an instance was reached but did not answer
    // within kAnswerLimitSeconds; the caller says so and ends. Unreachable: an instance holds the
    // lock or the name but could not be reached (error() tells why); the caller says so and ends.
    // Alone: no folder of this user's alone holds the name; or no lock could be had, no socket of
    // its own could be made and nobody listens on the name; or this process holds the lock and the
    // name is another user's. The program goes on without a socket.
    Outcome start(const SecondStart& self);
    const std::string& error() const { return error_; }

    // Gives up the name and the lock at once: a later start becomes the instance, even while
    // threads of this process (one stuck on a frozen volume) have yet to end. Idempotent.
    void release();

private:
    // One attempt; nullopt when nobody listens on the name (or no socket could be made to ask).
    std::optional<Outcome> hand_over(const SecondStart& self);
    // Binds and listens; false with errno set.
    bool take_name();

    Callback callback_;
    int dir_fd_ = -1;
    std::string socket_path_;  // the path, or through dir_fd_ where the path is too long
    dev_t bound_dev_ = 0;
    ino_t bound_ino_ = 0;
    int lock_fd_ = -1;
    bool lock_held_ = false;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::string error_;
};

}  // namespace pel_shell
