#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "platform/log.h"
#include "shell/app_setup.h"
#include "shell/context.h"
#include "shell/gtk_shell.h"
#include "shell/log_sink.h"
#include "shell/single_instance.h"
#include "shell/start_notice.h"
#include "shell/start_replay.h"

namespace pel_shell {
namespace {

// How long a quit waits for a delete's file in hand; one held by a stuck volume is left to the
// journal's replay at the next start.
constexpr std::chrono::seconds kDeletesAtQuit{3};

constexpr size_t kContextStack = 8 * 1024 * 1024;

bool log_open = false;

[[noreturn]] void fail(const std::string& message, int status = 101) {
    if (log_open) PEL_LOG_ERROR("pel_shell", "{}", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    spdlog::shutdown();
    std::_Exit(status);
}

// A start that meets an instance it cannot hand over to ends with status 1, saying why on the
// standard error and in a message box.
[[noreturn]] void end_start(const std::string& message, int& argc, char**& argv) {
    if (log_open) PEL_LOG_ERROR("pel_shell", "{}", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    show_start_notice("Pelisto", message, argc, argv);
    spdlog::shutdown();
    std::_Exit(1);
}

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// The facilities, in the order they start; each start may end the process.
enum class Facility { Logging, SingleInstance, FileSystem, OsInformation, LinkOpener, Dialogs, KeyValueStore };

struct ContextJob {
    std::optional<AppContext> context;
};

void* build_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = create_context();
    } catch (const std::bad_alloc&) {
        // Nothing to unwind into: the main thread only waits.
        std::fputs("building the application context failed: out of memory\n", stderr);
        std::_Exit(101);
    }
    return nullptr;
}

AppContext context_on_its_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    ContextJob job;
    pthread_t thread;
    if (int err = pthread_create(&thread, &attr, &build_context, &job); err != 0)
        fail("unable to create thread with 8MiB stack: " + os_error(err));
    pthread_attr_destroy(&attr);
    if (int err = pthread_join(thread, nullptr); err != 0) fail("failed to join on thread: " + os_error(err));
    return std::move(*job.context);
}

// The shell keeps one value per type; a second registration is a programming error.
class ManagedState {
public:
    template <class T>
    void manage() {
        if (!types_.insert(std::type_index(typeid(T))).second)
            fail(std::string("state of this type is already managed: ") + typeid(T).name());
    }

private:
    std::unordered_set<std::type_index> types_;
};

struct ScanStateSlot {};

}  // namespace

void run(int argc, char** argv) {
    // A peer of the hand-over or a reader of standard output that went away is an error of that
    // write, never the end of the running instance.
    std::signal(SIGPIPE, SIG_IGN);
    // 1–3: the facilities in their order.
    const std::vector<Facility> facilities = {Facility::Logging,       Facility::SingleInstance, Facility::FileSystem,
                                              Facility::OsInformation, Facility::LinkOpener,     Facility::Dialogs,
                                              Facility::KeyValueStore};
    // 4–6: the scan state (its cancel flag starts false, inside the shell), the command handler and
    // the setup step.
    ManagedState managed;
    managed.manage<ScanStateSlot>();
    ShellOptions options;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
        args.emplace_back(argv[i]);
    }

    // 7: the context, on its own thread with an 8 MiB stack.
    AppContext context = context_on_its_thread();

    // 8: the facilities in their order, then the shell. The log and the hand-over come before the
    // window system: a second start needs no display to hand over, and a failure to start the
    // window system reaches the log.
    WindowHost* host = nullptr;  // the hand-over's callback runs on the loop, once the shell exists
    std::optional<SingleInstance> instance;
    bool replay_journal = false;  // this start is the instance: the journal is its own to replay
    for (Facility f : facilities) {
        switch (f) {
            case Facility::Logging: {
                auto file = app_log_file();
                if (!file) fail("error while running Pelisto: log folder: " + file.error());
                auto sink = AppLogSink::open(*file);
                if (!sink) fail("error while running Pelisto: log file " + file->string() + ": " + sink.error());
                pel_platform::log::replace_sinks({*sink});
                pel_platform::log::set_level(spdlog::level::info);
                log_open = true;
                break;
            }
            case Facility::SingleInstance: {
                instance.emplace([&host](SecondStart start) {
                    if (host) on_second_instance(*host, start.args, start.cwd);
                });
                char cwd[4096];
                SecondStart self{args, ::getcwd(cwd, sizeof cwd) ? cwd : ""};
                switch (instance->start(self)) {
                    case SingleInstance::Outcome::HandedOver:
                        spdlog::shutdown();
                        std::_Exit(0);
                    case SingleInstance::Outcome::NoAnswer:
                        instance->release();  // nothing of the name is held while the box is open
                        end_start("Pelisto is already running but did not answer within " +
                                      std::to_string(kAnswerLimitSeconds) + " s; this start ends",
                                  argc, argv);
                    case SingleInstance::Outcome::Unreachable:
                        instance->release();
                        end_start("Pelisto is already running but could not be reached (" + instance->error() +
                                      "); this start ends",
                                  argc, argv);
                    case SingleInstance::Outcome::Primary:
                    case SingleInstance::Outcome::Alone:
                        replay_journal = true;
                        break;
                }
                break;
            }
            // The page reaches these through its granted operations (grants.h); the link opener and
            // the key-value store serve nothing the page uses.
            case Facility::FileSystem:
            case Facility::OsInformation:
            case Facility::LinkOpener:
            case Facility::Dialogs:
            case Facility::KeyValueStore:
                break;
        }
    }
    auto shell = build_gtk_shell(std::move(context), options, argc, argv);
    if (!shell) fail("error while running Pelisto: " + shell.error());
    host = &(*shell)->windows();
    PEL_LOG_INFO("pel_shell", "Pelisto {} started", kVersion);

    // 9: the loop; when ready, the window "main" hidden, then the setup step.
    GtkShell& window = **shell;
    const int status = window.run([host, &window, replay_journal] {
        auto ready = setup_app(*host);
        // Once the window is on screen: the files a killed instance left aside go back under their
        // own names beside it, so that a volume that does not answer holds neither the window nor
        // a second start; a delete in a folder the replay has yet to mend waits for it.
        if (ready && replay_journal)
            replay_beside_window(replay_journal_at_start, window.deletions().left_aside(), window.page_events())
                .detach();
        return ready;
    });
    // Before anything that can wait (the log's file, a job stuck on a frozen volume, which holds
    // every descriptor of the process until it ends): the next start becomes the instance.
    instance->release();
    // The window is gone; a delete under way finishes its file in hand and logs what it left.
    window.deletions().close(kDeletesAtQuit);
    spdlog::shutdown();
    std::fflush(stdout);
    // Jobs still running end with the process; nothing of theirs needs unwinding.
    std::_Exit(status);
}

}  // namespace pel_shell
