// One running instance per user. The first start listens on an abstract Unix socket named after
// the user; a later start connects, hands over its arguments and working folder, waits for the
// answer and ends. Only peers of the same user are heard (SO_PEERCRED).
#pragma once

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

// How long a later start waits for the running instance to take its start.
inline constexpr int kAnswerLimitSeconds = 10;

class SingleInstance {
public:
    enum class Outcome { Primary, HandedOver, NoAnswer, Alone };
    using Callback = std::function<void(SecondStart)>;

    explicit SingleInstance(Callback on_second_start) : callback_(std::move(on_second_start)) {}
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Primary: this process listens, and the callback runs on the GLib main loop for each later
    // start. HandedOver: a running instance took this start; the caller ends with status 0.
    // NoAnswer: an instance holds the name but did not answer within kAnswerLimitSeconds; the
    // caller says so and ends. Alone: no instance could be reached nor a socket held; the
    // program goes on without one.
    Outcome start(const SecondStart& self);

private:
    Callback callback_;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
};

}  // namespace pel_shell
