/*
 * Tests the command dispatcher and the app setup step. `Fixture` replaces the worker pool and the
 * main loop with deques that `drain` empties by hand, so each test can check what was answered on
 * the calling thread, on the pool and on the loop. The cases cover exact name matching, argument
 * errors answered before any body runs, arguments refused unread, and exceptions turned into task
 * texts. They also check that a `Reply` answers exactly once, even when dropped. The last tests
 * use fake windows and hosts to check the data folder and the unminimize, show and focus sequence.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <stdexcept>

#include "shell/app_setup.h"
#include "shell/dispatcher.h"
#include "test_support/temp_dir.h"

namespace pel_shell {
namespace {

struct NullSink : pel_app_lib::EventSink {
    void emit(std::string_view, std::string) override {}
};
// The handle answers a fixed cache folder and drops every event. None of the tests here depend on
// either value.
struct Handle : pel_app_lib::AppHandle {
    NullSink sink;
    pel_app_lib::EventSink& events() override { return sink; }
    pel_platform::Expected<std::filesystem::path> app_cache_dir() override { return std::filesystem::path("/c"); }
};

// A dispatcher whose pool and main loop are queues the test drains, so every hand-over is seen.
struct Fixture {
    Handle handle;
    pel_app_lib::SentScans sent;
    pel_app_lib::Deletions deletions;
    // This flag is shared with the dispatcher, and a `cancel_scan` call sets it.
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    // Members are destroyed in reverse order, so the queues go first. Any unanswered `Reply`
    // inside a queued task then answers into `answers` while that vector still exists.
    std::vector<std::pair<bool, std::string>> answers;  // before the queues: they answer when dropped
    std::deque<std::function<void()>> pool, main;

    Dispatcher make(CommandBodies bodies = {}) {
        return Dispatcher(CommandServices{handle, flag, sent, deletions}, std::move(bodies),
                          [this](std::function<void()> f) { pool.push_back(std::move(f)); },
                          [this](std::function<void()> f) { main.push_back(std::move(f)); });
    }
    // Every answer the `Reply` gives is recorded as an (ok, text) pair in call order.
    Invocation call(std::string name, ArgumentBody body) {
        return Invocation{std::move(name), std::move(body),
                          Reply([this](bool ok, std::string text) { answers.emplace_back(ok, std::move(text)); })};
    }
    // Pool tasks run before loop tasks, so a body's answer, posted to the main queue, runs only
    // after the pending pool work. The loop repeats until both queues are empty, because a task
    // may queue another.
    void drain() {
        while (!pool.empty() || !main.empty()) {
            if (!pool.empty()) { auto f = std::move(pool.front()); pool.pop_front(); f(); }
            else { auto f = std::move(main.front()); main.pop_front(); f(); }
        }
    }
};

using nlohmann::json;

TEST(Dispatcher, NamesMatchByteForByte) {
    Fixture fx;
    auto d = fx.make();
    // Seven names that differ by case, a space, a dash or a missing suffix all miss. The test
    // rejects each one itself, so `answers[1]` for "scan " holds two spaces.
    for (const char* name : {"Scan", "scan ", " scan", "scan_Blurry", "cancel-scan", "delete", ""}) {
        auto inv = fx.call(name, json::object());
        EXPECT_FALSE(d.invoke_handler(inv)) << name;
        inv.reply.reject(not_found_text(inv.command));
    }
    ASSERT_EQ(fx.answers.size(), 7u);
    EXPECT_EQ(fx.answers[1].second, "Command scan  not found");
    // These eight names are the full set the dispatcher accepts here, even with default, empty
    // bodies. Seven misses plus eight hits give 15 answers.
    for (const char* name :
         {"scan", "scan_blurry", "cancel_scan", "inspect_paths", "delete_preview", "delete_marked", "left_aside",
          "dismiss_left_aside"}) {
        auto inv = fx.call(name, json::object());
        EXPECT_TRUE(d.invoke_handler(inv)) << name;
    }
    fx.drain();
    EXPECT_EQ(fx.answers.size(), 15u);  // each call answered once
}

TEST(Dispatcher, CancelAnsweredAtOnceWhateverTheKeys) {
    Fixture fx;
    auto d = fx.make();
    auto inv = fx.call("cancel_scan", json{{"anything", 1}});
    ASSERT_TRUE(d.invoke_handler(inv));
    // `cancel_scan` is answered during `invoke_handler` itself, with no pool task. It ignores its
    // keys and sets the shared flag.
    ASSERT_EQ(fx.answers.size(), 1u);  // before any pool or loop turn
    EXPECT_TRUE(fx.pool.empty());
    EXPECT_EQ(fx.answers[0], std::make_pair(true, std::string("null")));
    EXPECT_TRUE(fx.flag->load());
}

TEST(Dispatcher, ArgumentErrors) {
    const struct {
        const char* command;
        ArgumentBody body;
        const char* text;  // prefix of the answer
    } cases[] = {
        {"scan", json::object(), "invalid args `params` for command `scan`: command scan missing required key params"},
        {"scan_blurry", json::array(), "invalid args `params` for command `scan_blurry`: command scan_blurry missing required key params"},
        {"delete_marked", std::string("raw"),
         "invalid args `paths` for command `delete_marked`: command delete_marked expected a value for key paths but the IPC call used a bytes payload"},
        {"delete_marked", json{{"paths", "/a"}}, "invalid args `paths` for command `delete_marked`: "},
        {"inspect_paths", json{{"fileScope", "photos"}}, "invalid args `paths` for command `inspect_paths`: command inspect_paths missing required key paths"},
        {"inspect_paths", json{{"paths", json::array()}, {"fileScope", 3}}, "invalid args `fileScope` for command `inspect_paths`: "},
        {"delete_preview", json{{"Paths", json::array()}}, "invalid args `paths` for command `delete_preview`: command delete_preview missing required key paths"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        bool ran = false;
        // `ran` must stay false, because an argument error is answered before the body is called.
        CommandBody body = [&](CommandServices&, const json&) -> CommandAnswer { ran = true; return std::string("1"); };
        // The same body fills all seven slots of `CommandBodies`, so whichever slot a command
        // uses, a run would show up.
        auto d = fx.make({body, body, body, body, body, body, body});
        auto inv = fx.call(c.command, c.body);
        ASSERT_TRUE(d.invoke_handler(inv));
        fx.drain();
        ASSERT_EQ(fx.answers.size(), 1u) << c.command;
        EXPECT_FALSE(fx.answers[0].first);
        EXPECT_TRUE(fx.answers[0].second.starts_with(c.text)) << fx.answers[0].second;
        EXPECT_FALSE(ran) << c.command;
    }
}

// A null scope is the absent one: the body's own rule gives it its meaning, not the reader.
TEST(Dispatcher, NullFileScopeReachesTheBody) {
    Fixture fx;
    std::vector<json> seen;
    CommandBodies bodies;
    bodies.inspect_paths = [&](CommandServices&, const json& args) -> CommandAnswer {
        seen.push_back(args);
        return std::string("[]");
    };
    auto d = fx.make(std::move(bodies));
    // The first call sends an explicit null "fileScope" and the second omits the key. Both pass
    // the argument check and reach the body.
    for (const json& args : {json{{"paths", json::array()}, {"fileScope", nullptr}}, json{{"paths", json::array()}}}) {
        auto inv = fx.call("inspect_paths", args);
        ASSERT_TRUE(d.invoke_handler(inv));
    }
    fx.drain();
    ASSERT_EQ(fx.answers.size(), 2u);
    for (const auto& a : fx.answers) EXPECT_EQ(a, std::make_pair(true, std::string("[]"))) << a.second;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0]["fileScope"].is_null());
}

// Arguments refused unread, for their depth or for a text that cannot be read, answer the
// argument error of the key at fault, or of the first argument read; nothing runs, and
// cancel_scan reads none.
TEST(Dispatcher, DeepArgumentsAnswerTheArgumentError) {
    // A `DeepArguments` or `UnreadArguments` key that names one of the command's arguments is
    // blamed by name. An empty or unknown key falls to the command's first argument: "paths" for
    // `inspect_paths` and `delete_marked`, "params" for `scan`. An `UnreadArguments` reason is
    // passed on after the prefix.
    const struct {
        const char* command;
        ArgumentBody body;
        const char* text;
    } cases[] = {
        {"scan", DeepArguments{"params"},
         "invalid args `params` for command `scan`: command scan got a value for key params nested deeper than 512 levels"},
        {"inspect_paths", DeepArguments{"fileScope"}, "invalid args `fileScope` for command `inspect_paths`: "},
        {"inspect_paths", DeepArguments{""}, "invalid args `paths` for command `inspect_paths`: "},
        {"delete_marked", DeepArguments{"other"}, "invalid args `paths` for command `delete_marked`: "},
        {"delete_marked", UnreadArguments{"paths", "the reason"},
         "invalid args `paths` for command `delete_marked`: the reason"},
        {"inspect_paths", UnreadArguments{"fileScope", "the reason"},
         "invalid args `fileScope` for command `inspect_paths`: the reason"},
        {"scan", UnreadArguments{"", "the reason"}, "invalid args `params` for command `scan`: the reason"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        bool ran = false;
        CommandBody body = [&](CommandServices&, const json&) -> CommandAnswer { ran = true; return std::string("1"); };
        auto d = fx.make({body, body, body, body, body, body, body});
        auto inv = fx.call(c.command, c.body);
        ASSERT_TRUE(d.invoke_handler(inv));
        fx.drain();
        ASSERT_EQ(fx.answers.size(), 1u);
        EXPECT_FALSE(fx.answers[0].first);
        EXPECT_TRUE(fx.answers[0].second.starts_with(c.text)) << fx.answers[0].second;
        EXPECT_FALSE(ran);
    }
    Fixture fx;
    auto d = fx.make();
    // `cancel_scan` reads no argument, so even a deep body is answered at once with "null".
    auto inv = fx.call("cancel_scan", DeepArguments{"x"});
    ASSERT_TRUE(d.invoke_handler(inv));
    EXPECT_EQ(fx.answers.at(0), std::make_pair(true, std::string("null")));
}

TEST(Dispatcher, BodiesRunOnThePoolAndAnswerOnTheLoopOnce) {
    Fixture fx;
    CommandBodies bodies;
    bodies.inspect_paths = [](CommandServices&, const json& args) -> CommandAnswer {
        std::string out(1, '[');
        out += std::to_string(args["paths"].size());
        out += ']';
        return out;
    };
    bodies.delete_marked = [](CommandServices&, const json&) -> CommandAnswer {
        // An `unexpected` answer becomes a rejection whose text is the error string itself.
        return pel_platform::unexpected(std::string("cancelled"));
    };
    // A thrown exception becomes a rejection that names the task with its number and quotes
    // `what()`, with its inner quotes escaped.
    bodies.delete_preview = [](CommandServices&, const json&) -> CommandAnswer { throw std::runtime_error("boom \"x\""); };
    // A thrown value that is not a `std::exception` yields "panicked" with no message.
    bodies.scan = [](CommandServices&, const json&) -> CommandAnswer { throw 7; };
    auto d = fx.make(std::move(bodies));
    const json paths = {{"paths", {"/a", "/b"}}};
    // Every key is given so that the argument check passes and the body actually runs.
    const json params = {{"params", {{"folders", json::array()}, {"fileScope", "photos"}, {"comparisonMethod", "exact"},
                                     {"accuracy", "medium"}, {"matchingLevel", 0}, {"bitmapSize", 0},
                                     {"timeInterval", 0}, {"gps", 0}, {"includeRotated", false},
                                     {"includeFlipped", false}}}};
    for (auto [name, body] : {std::pair{"inspect_paths", paths}, {"delete_marked", paths}, {"delete_preview", paths},
                              {"scan", params}, {"scan_blurry", params}}) {
        auto inv = fx.call(name, body);
        ASSERT_TRUE(d.invoke_handler(inv));
    }
    // All five bodies wait on the pool and nothing has been answered yet. Task numbers 3 and 4 in
    // the texts below match the third and fourth call on this dispatcher.
    EXPECT_TRUE(fx.answers.empty());  // nothing answered on the calling thread
    EXPECT_EQ(fx.pool.size(), 5u);
    fx.drain();
    ASSERT_EQ(fx.answers.size(), 5u);
    EXPECT_EQ(fx.answers[0], std::make_pair(true, std::string("[2]")));
    EXPECT_EQ(fx.answers[1], std::make_pair(false, std::string("cancelled")));
    EXPECT_EQ(fx.answers[2].second, "delete preview task: task 3 panicked with message \"boom \\\"x\\\"\"");
    EXPECT_EQ(fx.answers[3].second, "scan task: task 4 panicked");
    // A body this build does not have yet answers its task text, never "not found".
    EXPECT_TRUE(fx.answers[4].second.starts_with("scan task: ")) << fx.answers[4].second;
}

// The files left aside, as this build's body answers them, whatever the page sent along: the
// command reads no argument, so none can be refused or trip the reading of one.
TEST(Dispatcher, LeftAsideAnswersTheListWhateverWasSent) {
    Fixture fx;
    // These are the application's own bodies, where `left_aside` answers the shared `Deletions`
    // list.
    auto d = fx.make(application_bodies());
    const std::vector<ArgumentBody> bodies = {json::object(), json::array(), json{{"paths", 3}}, std::string("raw"),
                                              DeepArguments{""}, DeepArguments{"x"}, UnreadArguments{"", "bad"}};
    // Each of the seven bodies is sent once and every call is drained, so each round yields
    // exactly one answer per body.
    auto ask = [&] {
        fx.answers.clear();
        for (const auto& body : bodies) {
            auto inv = fx.call("left_aside", body);
            ASSERT_TRUE(d.invoke_handler(inv));
        }
        fx.drain();
    };
    ask();
    ASSERT_EQ(fx.answers.size(), bodies.size());
    for (const auto& a : fx.answers) EXPECT_EQ(a, std::make_pair(true, std::string("[]")));
    fx.deletions.left_aside().add({"/photos/2019", "a.jpg", ".pelisto-aside-1-a.jpg"});
    // The byte \xff is not valid UTF-8 and comes back as U+FFFD. The fourth field, false, becomes
    // "checked": false. Each "key" is the folder, a space, then the aside name.
    fx.deletions.left_aside().add({"/photos/\"q\"", "b\xff.jpg", ".pelisto-aside-2-b.jpg", false});
    ask();
    ASSERT_EQ(fx.answers.size(), bodies.size());
    // Folders that are not there keep what the list said of them.
    const auto expected = json::array({{{"folder", "/photos/2019"}, {"name", "a.jpg"}, {"aside", ".pelisto-aside-1-a.jpg"},
                                        {"checked", true}, {"gone", false}, {"key", "/photos/2019 .pelisto-aside-1-a.jpg"}},
                                       {{"folder", "/photos/\"q\""}, {"name", "b\xef\xbf\xbd.jpg"},
                                        {"aside", ".pelisto-aside-2-b.jpg"}, {"checked", false}, {"gone", false},
                                        {"key", "/photos/\"q\" .pelisto-aside-2-b.jpg"}}});
    for (const auto& a : fx.answers) {
        ASSERT_TRUE(a.first) << a.second;
        EXPECT_EQ(json::parse(a.second), expected) << a.second;
    }
    // An entry is removed by its folder and aside name, leaving one entry.
    fx.deletions.left_aside().remove("/photos/2019", ".pelisto-aside-1-a.jpg");
    ask();
    EXPECT_EQ(json::parse(fx.answers.at(0).second).size(), 1u);
}

TEST(Reply, DroppedUnansweredStillAnswersOnce) {
    int calls = 0;
    {
        // Dropped without an answer, the `Reply` still answers once, as a rejection.
        Reply r([&](bool ok, std::string) { ++calls; EXPECT_FALSE(ok); });
    }
    {
        Reply r([&](bool, std::string) { ++calls; });
        r.resolve("1");
        // After `resolve`, the later `reject` is ignored, so the two scopes make two calls in all.
        r.reject("again");
    }
    EXPECT_EQ(calls, 2);
}

// --- the setup step and the main window ---

struct FakeWindow : WebviewWindow {
    std::vector<std::string> steps;
    bool fail_unminimize = false;
    pel_platform::Status unminimize() override {
        steps.push_back("unminimize");
        if (fail_unminimize) return pel_platform::unexpected(std::string("no"));
        return {};
    }
    pel_platform::Status show() override { steps.push_back("show"); return {}; }
    pel_platform::Status set_focus() override { steps.push_back("focus"); return {}; }
};

struct FakeHost : WindowHost {
    FakeWindow window;
    bool has_main = true;
    pel_platform::Expected<std::filesystem::path> data = std::filesystem::path();
    // Only the label "main" finds the window, and only while `has_main` is true.
    WebviewWindow* webview_window(std::string_view label) override {
        return has_main && label == "main" ? &window : nullptr;
    }
    std::vector<std::string> webview_labels() override { return {}; }
    pel_platform::Expected<std::filesystem::path> app_data_dir() override { return data; }
};

TEST(SetupApp, DataFolderWithParentsThenWindowShown) {
    pel_test::TempDir dir;
    FakeHost host;
    host.data = dir / "a" / "b" / "com.tollbeck.pelisto";
    // `setup_app` creates missing parent folders. A second run on an existing folder also
    // succeeds, and each run shows the window again in the same three steps.
    EXPECT_TRUE(setup_app(host));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "com.tollbeck.pelisto"));
    EXPECT_TRUE(setup_app(host));  // already there: no error
    EXPECT_EQ(host.window.steps, (std::vector<std::string>{"unminimize", "show", "focus", "unminimize", "show", "focus"}));
}

TEST(SetupApp, Failures) {
    pel_test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    FakeHost unresolved;
    unresolved.data = pel_platform::unexpected(std::string("unknown path"));
    auto a = setup_app(unresolved);
    ASSERT_FALSE(a);
    // An unresolved data folder is reported with the prefix "app data dir: ".
    EXPECT_EQ(a.error(), "app data dir: unknown path");
    FakeHost blocked;
    // A regular file in the middle of the path makes folder creation fail, and the OS error text
    // is returned as is.
    blocked.data = dir / "file" / "sub";
    auto b = setup_app(blocked);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "Not a directory (os error 20)");
    // When the folder cannot be set up, the window is never touched.
    EXPECT_TRUE(unresolved.window.steps.empty() && blocked.window.steps.empty());  // never shown
}

TEST(FocusMainWindow, FailedRestoreStillShowsAndFocuses) {
    FakeHost host;
    host.window.fail_unminimize = true;
    // A second start focuses the main window. A failed unminimize does not stop show and focus,
    // and the arguments and working folder do not change the steps.
    on_second_instance(host, {"/some/file.jpg"}, "/elsewhere");
    EXPECT_EQ(host.window.steps, (std::vector<std::string>{"unminimize", "show", "focus"}));
    host.has_main = false;
    // With no main window, no step is taken.
    focus_main_window(host);  // logs the labels, nothing else
    EXPECT_EQ(host.window.steps.size(), 3u);
}

}  // namespace
}  // namespace pel_shell
