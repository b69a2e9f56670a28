// The page's calls of the application's seven commands. Names match byte for byte; `cancel_scan`
// is answered at once on the calling (main) thread; every other command's body runs on the
// blocking pool and its answer is handed back to the main loop. Every call is answered exactly
// once, with the record's JSON text or with an error text.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.h"
#include "src/commands/app_handle.h"
#include "src/commands/deletions.h"
#include "src/commands/sent_paths.h"

namespace pel_shell {

// Arguments nested too deep to be read: `key` names the argument that went too deep, empty
// when it was none of the object's keys.
inline constexpr size_t kMaxArgumentNesting = 512;

struct DeepArguments {
    std::string key;
};

// Arguments in a text that cannot be read (a lone surrogate that names no byte): `key` names the
// argument the reader stopped in, empty when it was none of the object's keys; `reason` is the
// reader's message.
struct UnreadArguments {
    std::string key;
    std::string reason;
};

// What the page sent as arguments: a parsed JSON value, raw bytes, or arguments refused unread.
using ArgumentBody = std::variant<nlohmann::json, std::string, DeepArguments, UnreadArguments>;

std::string deep_arguments_reason(std::string_view command, std::string_view key);

// The one answer of a call. Dropped unanswered, it answers with an error, so that no promise of
// the page waits for ever.
class Reply {
public:
    using Deliver = std::function<void(bool ok, std::string text)>;  // text: JSON, or the error text
    explicit Reply(Deliver deliver) : deliver_(std::move(deliver)) {}
    Reply(Reply&& other) noexcept : deliver_(std::move(other.deliver_)) { other.deliver_ = nullptr; }
    Reply& operator=(Reply&&) = delete;
    ~Reply();

    void resolve(std::string json);
    void reject(std::string error);

private:
    Deliver deliver_;
};

struct Invocation {
    std::string command;
    ArgumentBody body;
    Reply reply;
};

// What the shell hands the command bodies.
struct CommandServices {
    pel_app_lib::AppHandle& app;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    pel_app_lib::SentScans& sent_scans;
    pel_app_lib::Deletions& deletions;
};

// A command body: runs on the blocking pool and answers its record's JSON or an error text.
using CommandAnswer = pel_platform::Expected<std::string>;
using CommandBody = std::function<CommandAnswer(CommandServices&, const nlohmann::json& args)>;

struct CommandBodies {
    CommandBody scan, scan_blurry, inspect_paths, delete_preview, delete_marked, left_aside, dismiss_left_aside;
};

// The bodies of this build (command_table.cpp).
CommandBodies application_bodies();

std::string not_found_text(std::string_view command);

// Reads argument `key` of `command` from the body with `reader`; the error is the whole
// "invalid args …" text. An optional argument that is absent reads as nullopt.
using ArgumentReader = std::function<std::optional<std::string>(const nlohmann::json&)>;  // reason or nullopt
std::optional<std::string> argument_error(const ArgumentBody& body, std::string_view command, std::string_view key,
                                          const ArgumentReader& reader, bool optional);

class Dispatcher {
public:
    using Executor = std::function<void(std::function<void()>)>;
    // Called on the pool thread with every answer before it goes to the page.
    using AnswerObserver = std::function<void(std::string_view command, const std::string& json)>;

    // `run_blocking` starts a job on the blocking pool; `to_main` runs a function on the main loop.
    Dispatcher(CommandServices services, CommandBodies bodies, Executor run_blocking, Executor to_main,
               AnswerObserver observer = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Handled: answered, or a started body will answer. Not handled: `inv` is left untouched
    // and the shell answers not_found_text.
    bool invoke_handler(Invocation& inv);

private:
    struct Command;
    const Command* find(std::string_view name) const;

    CommandServices services_;
    std::vector<Command> commands_;
    Executor run_blocking_;
    Executor to_main_;
    AnswerObserver observer_;
    std::shared_ptr<std::atomic<uint64_t>> next_task_id_ = std::make_shared<std::atomic<uint64_t>>(1);
};

}  // namespace pel_shell
