/*
 * Routes the page's command calls to their bodies. The constructor fixes a table in which each
 * command has the arguments it reads, an error prefix and a body. invoke_handler finds the command
 * by name and answers cancel_scan at once. Otherwise it moves the Invocation to the blocking pool,
 * where the arguments are checked in table order and the body runs with any exception turned into
 * an error text. The observer sees each successful answer, and the Reply is settled on the main
 * loop. Reply keeps the answer to one: it drops its deliver function after first use and rejects
 * in its destructor if never used.
 */
#include "shell/dispatcher.h"

#include <exception>

#include "src/commands/arg_errors.h"
#include "src/commands/wire_format.h"

namespace pel_shell {

using pel_app_lib::bytes_payload_reason;
using pel_app_lib::invalid_args_text;
using pel_app_lib::missing_key_reason;

// A Reply destroyed with its deliver function still set (never resolved, rejected or moved from)
// rejects, so the page's promise ends.
Reply::~Reply() {
    if (deliver_) deliver_(false, "the command ended without an answer");
}

void Reply::resolve(std::string json) {
    if (!deliver_) return;
    // A moved-from std::function is left in an unspecified state, hence the explicit null. After
    // this, a later resolve, reject or the destructor all find nothing to deliver.
    auto d = std::move(deliver_);
    deliver_ = nullptr;
    d(true, std::move(json));
}

void Reply::reject(std::string error) {
    if (!deliver_) return;
    auto d = std::move(deliver_);
    deliver_ = nullptr;
    d(false, std::move(error));
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string deep_arguments_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " got a value for key " + std::string(key) +
           " nested deeper than " + std::to_string(kMaxArgumentNesting) + " levels";
}

// A body of raw bytes, a too-deep body or an unread body fails for whichever key is asked. A JSON
// object holding the key passes the value to the reader, whose reason becomes the error. A missing
// key, or a body that is not an object, fails unless the argument is optional.
std::optional<std::string> argument_error(const ArgumentBody& body, std::string_view command, std::string_view key,
                                          const ArgumentReader& reader, bool optional) {
    if (std::holds_alternative<std::string>(body))
        return invalid_args_text(key, command, bytes_payload_reason(command, key));
    if (std::holds_alternative<DeepArguments>(body))
        return invalid_args_text(key, command, deep_arguments_reason(command, key));
    if (const auto* unread = std::get_if<UnreadArguments>(&body)) return invalid_args_text(key, command, unread->reason);
    const auto& json = std::get<nlohmann::json>(body);
    if (json.is_object()) {
        if (auto it = json.find(key); it != json.end()) {
            if (auto reason = reader(*it)) return invalid_args_text(key, command, *reason);
            return std::nullopt;
        }
    }
    if (optional) return std::nullopt;
    return invalid_args_text(key, command, missing_key_reason(command, key));
}

namespace {

struct Argument {
    std::string_view key;
    bool optional;
    ArgumentReader reader;
};

// Adapts a reader that returns Expected: a value means no error and is discarded, and an error
// becomes the reason.
template <class Read>
ArgumentReader reader_of(Read read) {
    return [read](const nlohmann::json& v) -> std::optional<std::string> {
        auto r = read(v);
        if (r) return std::nullopt;
        return std::move(r).error();
    };
}

const ArgumentReader kParams = reader_of(pel_app_lib::read_scan_params);
const ArgumentReader kTextList = reader_of(pel_app_lib::read_text_list);
const ArgumentReader kText = [](const nlohmann::json& v) -> std::optional<std::string> {
    if (v.is_string()) return std::nullopt;
    return std::string("expected a text");
};
// null is the absent scope: the body gives it its meaning.
const ArgumentReader kFileScope = [](const nlohmann::json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    return reader_of(pel_app_lib::read_file_scope)(v);
};

}  // namespace

// unfinished_prefix starts the error texts of a missing or throwing body, for example "scan task:
// task 3 panicked".
struct Dispatcher::Command {
    std::string_view name;
    std::vector<Argument> arguments;  // those read from the body, in reading order
    std::string_view unfinished_prefix;
    CommandBody body;
};

Dispatcher::Dispatcher(CommandServices services, CommandBodies bodies, Executor run_blocking, Executor to_main,
                       AnswerObserver observer)
    : services_(services),
      run_blocking_(std::move(run_blocking)),
      to_main_(std::move(to_main)),
      observer_(std::move(observer)) {
    // Arguments are checked in the order listed, and the first failure is the answer. cancel_scan
    // has no body because invoke_handler answers it before any body is looked at.
    commands_ = {
        {"scan", {{"params", false, kParams}}, "scan task: ", std::move(bodies.scan)},
        {"scan_blurry", {{"params", false, kParams}}, "scan task: ", std::move(bodies.scan_blurry)},
        {"cancel_scan", {}, "", {}},
        {"inspect_paths", {{"paths", false, kTextList}, {"fileScope", true, kFileScope}}, "inspect task: ",
         std::move(bodies.inspect_paths)},
        {"delete_preview", {{"paths", false, kTextList}}, "delete preview task: ", std::move(bodies.delete_preview)},
        {"delete_marked", {{"paths", false, kTextList}}, "delete task: ", std::move(bodies.delete_marked)},
        {"left_aside", {}, "left aside task: ", std::move(bodies.left_aside)},
        {"dismiss_left_aside", {{"key", false, kText}}, "left aside task: ", std::move(bodies.dismiss_left_aside)},
    };
}

Dispatcher::~Dispatcher() = default;

const Dispatcher::Command* Dispatcher::find(std::string_view name) const {
    for (const auto& c : commands_)
        if (c.name == name) return &c;
    return nullptr;
}

bool Dispatcher::invoke_handler(Invocation& inv) {
    const Command* command = find(inv.command);
    if (!command) return false;
    // Sets the shared flag and resolves with null on the calling thread, without using the pool.
    // The scan bodies see the flag through their ScanState.
    if (command->name == "cancel_scan") {
        services_.cancel_flag->store(true, std::memory_order_seq_cst);
        inv.reply.resolve("null");
        return true;
    }
    // inv is moved from only here, after the name is found; an unknown name returns false with inv
    // intact. The shared_ptr is needed because Reply is move-only and the job must be a copyable
    // std::function.
    auto call = std::make_shared<Invocation>(std::move(inv));
    run_blocking_([this, command, call] {
        auto answer = [&]() -> CommandAnswer {
            // Arguments refused unread answer for the argument at fault, or for the first one read
            // when it was none of them. A command that reads none takes whatever was sent.
            const bool reads_arguments = !command->arguments.empty();
            const std::string* faulty = nullptr;
            if (const auto* deep = std::get_if<DeepArguments>(&call->body)) faulty = &deep->key;
            if (const auto* unread = std::get_if<UnreadArguments>(&call->body)) faulty = &unread->key;
            // For example, with DeepArguments on "fileScope", inspect_paths answers for fileScope,
            // and with an empty key it answers for "paths", the first argument. Commands that read
            // nothing skip this and run.
            if (faulty && reads_arguments) {
                const Argument* at = &command->arguments.front();
                for (const auto& arg : command->arguments)
                    if (arg.key == *faulty) at = &arg;
                // argument_error answers a text for every DeepArguments or UnreadArguments body,
                // so the optional here is never empty.
                return pel_platform::unexpected(
                    *argument_error(call->body, command->name, at->key, at->reader, at->optional));
            }
            for (const auto& arg : command->arguments)
                if (auto error = argument_error(call->body, command->name, arg.key, arg.reader, arg.optional))
                    return pel_platform::unexpected(std::move(*error));
            // Ids count from 1, are taken only once the arguments pass, and appear only in the
            // error texts below.
            const uint64_t id = next_task_id_->fetch_add(1);
            if (!command->body)
                return pel_platform::unexpected(std::string(command->unfinished_prefix) + "task " +
                                                std::to_string(id) + " is not part of this build");
            static const nlohmann::json kNoArguments = nlohmann::json::object();
            // When arguments are read, every check above passed, and that rules out bytes and
            // refused bodies, so the body holds parsed JSON.
            const auto& args = reads_arguments ? std::get<nlohmann::json>(call->body) : kNoArguments;
            try {
                return command->body(services_, args);
            } catch (const std::exception& e) {
                // The message is quoted as a JSON string, with invalid UTF-8 replaced rather than
                // thrown on.
                return pel_platform::unexpected(std::string(command->unfinished_prefix) + "task " +
                                                std::to_string(id) + " panicked with message " +
                                                nlohmann::json(std::string(e.what())).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            } catch (...) {
                return pel_platform::unexpected(std::string(command->unfinished_prefix) + "task " +
                                                std::to_string(id) + " panicked");
            }
        }();
        // Runs on the pool thread, for successful answers only.
        if (answer && observer_) observer_(command->name, *answer);
        // The Reply is settled only on the main loop, whatever the outcome; `call` keeps the
        // Invocation alive until then.
        to_main_([call, answer = std::move(answer)]() mutable {
            if (answer)
                call->reply.resolve(std::move(*answer));
            else
                call->reply.reject(std::move(answer).error());
        });
    });
    return true;
}

}  // namespace pel_shell
