#include "shell/gtk_shell.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "platform/log.h"
#include "shell/blocking_pool.h"
#include "shell/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/build_variant.h"
#include "shell/csp.h"
#include "shell/dialog_filters.h"
#include "shell/display_time.h"
#include "shell/local_files.h"
#include "shell/locale.h"
#include "src/commands/delete_marked.h"
#include "src/commands/wire_format.h"

namespace pel_shell {
namespace {

constexpr std::string_view kTarget = "pel_shell";
// The trailing slash stays here: the policy gets the origin without it, and the page address and
// the own-page check are built by appending to it.
constexpr std::string_view kOrigin = "app://localhost/";
// Answers at least this long reach the page as a function's argument rather than inside the
// script's text: a script of several megabytes held the loop (escaping it) and then the page
// (compiling it) for hundreds of milliseconds.
constexpr size_t kArgumentAnswer = 256 * 1024;
// Ranges that end before the file does are read into memory; no page asks for more than this.
constexpr uint64_t kMaxPartialRead = 256ull << 20;

using json = nlohmann::json;

// Invalid UTF-8 in a string is replaced instead of making dump throw; the output has no
// indentation and no ASCII escaping.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Runs `fn` on the main loop (at once when called there).
void on_main(std::function<void()> fn) {
    // The function lives on the heap until its single run, then the destroy notify frees it. When
    // the caller does not own the default context, it is queued there.
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Takes over the caller's reference to `body` and drops it at the end; the memory stream holds its
// own.
void finish_with(WebKitURISchemeRequest* request, guint status, std::string_view content_type, GBytes* body,
                 SoupMessageHeaders* headers) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// A status with an empty text/plain body, for example 404 or 403.
void finish_status(WebKitURISchemeRequest* request, guint status, SoupMessageHeaders* headers = nullptr) {
    finish_with(request, status, "text/plain", g_bytes_new(nullptr, 0), headers);
}

// Every local-file response carries these headers, refusals and failures included.
SoupMessageHeaders* local_file_headers() {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "X-Content-Type-Options", std::string(kLocalFileNoSniff).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kLocalFilePolicy).c_str());
    return headers;
}

// The page's <head> gets the policy as a meta element too, so it holds whatever the web view
// makes of a custom scheme's headers.
std::string with_policy_meta(std::string html, const std::string& policy) {
    // Inserted right after the first exact "<head>" (6 characters). A page whose tag has
    // attributes, such as "<head lang=…>", is served unchanged and relies on the header alone.
    const auto head = html.find("<head>");
    if (head == std::string::npos) return html;
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
    html.insert(head + 6, meta);
    return html;
}

class ShellImpl final : public GtkShell,
                        public WindowHost,
                        public WebviewWindow,
                        public pel_app_lib::AppHandle,
                        public pel_app_lib::EventSink {
public:
    // policy_ is built from context_, which is declared before it. services_ binds this object and
    // members declared before it, so they are already constructed.
    ShellImpl(AppContext context, ShellOptions options)
        : context_(std::move(context)),
          options_(options),
          policy_(content_security_policy(kOrigin.substr(0, kOrigin.size() - 1), context_.assets, context_.script_hashes)),
          services_{*this, cancel_flag_, sent_scans_, deletions_} {
        // Bodies run on pool_, which exists by the time the constructor body runs. Answers return
        // through on_main.
        dispatcher_ = std::make_unique<Dispatcher>(
            services_, application_bodies(), [this](std::function<void()> job) { pool_.submit(std::move(job)); },
            [](std::function<void()> fn) { on_main(std::move(fn)); },
            [this](std::string_view command, const std::string& answer) {
                // Only scan answers feed named_. Together with scan-group events they decide which
                // files the local-file path will serve.
                if (command == "scan" || command == "scan_blurry") named_.add_from_json(answer);
            });
        build_web_context();
    }

    // Raises the cancel flag so a scan under way can stop, and removes the drag hooks, which hold
    // `this`. Members then go in reverse order, pool_ first.
    ~ShellImpl() override {
        cancel_flag_->store(true);
        unwatch_drags();
        if (window_) gtk_widget_destroy(window_);
        if (web_context_) g_object_unref(web_context_);
        if (content_manager_) g_object_unref(content_manager_);
    }

    // --- GtkShell ---
    WindowHost& windows() override { return *this; }
    pel_app_lib::Deletions& deletions() override { return deletions_; }
    pel_app_lib::EventSink& page_events() override { return *this; }

    // run returns only after gtk_main quits, which the window's destroy handler does.
    int run(std::function<pel_platform::Status()> ready) override {
        ready_ = std::move(ready);
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer self) -> gboolean {
                static_cast<ShellImpl*>(self)->on_ready();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        gtk_main();
        return exit_status_;
    }

    // --- WindowHost ---
    WebviewWindow* webview_window(std::string_view label) override {
        // Only the configured label names a window, and only while it exists; destroy sets window_
        // to null.
        return window_ && label == context_.window.label ? this : nullptr;
    }
    std::vector<std::string> webview_labels() override {
        if (!window_) return {};
        return {context_.window.label};
    }
    pel_platform::Expected<std::filesystem::path> app_data_dir() override {
        auto base = pel_platform::folders::roaming_app_data();
        if (!base) return pel_platform::unexpected(std::string("unknown path"));
        return *base / context_.identifier;
    }

    // --- WebviewWindow ---
    pel_platform::Status unminimize() override {
        // Reached only through webview_window, which hands out this object only while window_
        // exists.
        gtk_window_deiconify(GTK_WINDOW(window_));
        return {};
    }
    pel_platform::Status show() override {
        gtk_widget_show(window_);
        return {};
    }
    pel_platform::Status set_focus() override {
        gtk_window_present_with_time(GTK_WINDOW(window_), present_time());
        gtk_widget_grab_focus(GTK_WIDGET(view_));
        return {};
    }

    // --- AppHandle ---
    pel_app_lib::EventSink& events() override { return *this; }
    pel_platform::Expected<std::filesystem::path> app_cache_dir() override {
        auto dir = pel_platform::folders::app_cache_folder(context_.identifier);
        if (!dir) return pel_platform::unexpected(std::string("unknown path"));
        return *dir;
    }

    // --- EventSink: from any thread, to every web view ---
    void emit(std::string_view event, std::string payload) override {
        // Files named by a scan-group event are added before the page hears of them, so a request
        // for one cannot come first.
        if (event == pel_app_lib::kScanGroupEvent) named_.add_from_json(payload);
        // The payload is pasted in as script text, so it must already be JSON. If the page has not
        // installed __pelisto yet, the event is dropped.
        std::string script = "window.__pelisto&&window.__pelisto.emit(" + dump(std::string(event)) + "," + payload + ")";
        // emit may run on a pool thread, but WebKit is called only from the main loop.
        on_main([this, script = std::move(script)] { evaluate(script); });
    }

private:
    // The time of the event that asked for the window; a hand-over from a second start comes with
    // none, and then the display's own time now. A window manager that prevents focus stealing
    // keeps a window behind whose request is older than the user's last input.
    guint32 present_time() const {
        if (const guint32 t = gtk_get_current_event_time(); t != GDK_CURRENT_TIME) return t;
        return display_time_now(gtk_widget_get_window(window_));
    }

    // The data and cache folders each get a webview subfolder; when one is unknown, null is passed
    // for it.
    void build_web_context() {
        const auto data = app_data_dir();
        const auto cache = app_cache_dir();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data ? (*data / "webview").c_str() : nullptr, "base-cache-directory",
            cache ? (*cache / "webview").c_str() : nullptr, nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        // The app scheme is registered on the context before any view loads from it, and marked
        // secure and CORS-enabled.
        webkit_web_context_register_uri_scheme(web_context_, "app", &ShellImpl::on_app_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, "app");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
        // Only when the options ask for it; a session then gets its view through create-web-view
        // in on_automation_started.
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(web_context_, TRUE);
            g_signal_connect(web_context_, "automation-started", G_CALLBACK(&ShellImpl::on_automation_started), this);
        }
        content_manager_ = webkit_user_content_manager_new();
        // The signal is connected before the handler is registered, so no message arrives unheard.
        g_signal_connect(content_manager_, "script-message-received::pelisto", G_CALLBACK(&ShellImpl::on_message),
                         this);
        webkit_user_content_manager_register_script_message_handler(content_manager_, "pelisto");
        // Injected at document start into the top frame only, so __pelisto exists before the
        // page's own scripts run.
        WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_manager_, bridge);
        webkit_user_script_unref(bridge);
    }

    // Builds the window and the view from WindowConfig. Called from on_ready, or by an automation
    // session that asks for a view before one exists. The window itself is not shown here.
    void create_window() {
        const WindowConfig& w = context_.window;
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
        gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
        gtk_window_set_decorated(GTK_WINDOW(window_), w.decorations);
        GdkGeometry geometry{};
        geometry.min_width = w.min_width;
        geometry.min_height = w.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        // The pixbuf borrows the icon's bytes without copying them or freeing them, with 4 bytes
        // per pixel, so a row is 32 × 4 = 128 bytes. The window takes its own reference, so ours
        // is dropped.
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                   kIconSize, kIconSize * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
        // The pointers are cleared first, so later evaluate, settle and webview_window calls find
        // no view. Quitting the loop makes run return.
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* shell = static_cast<ShellImpl*>(self);
                             shell->window_ = nullptr;
                             shell->view_ = nullptr;
                             gtk_main_quit();
                         }),
                         this);

        // Built on the shared context and content manager, so the app scheme, the bridge script
        // and the message handler all apply to it.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                             "user-content-manager", content_manager_,
                                             "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                             nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        // Zoom is on if the window's setting or the under-test build says so.
        const bool zoom = w.zoom_hotkeys || zoom_keys_always();
        if (zoom) {
            g_signal_connect(view_, "scroll-event", G_CALLBACK(&ShellImpl::on_zoom_wheel), nullptr);
            g_signal_connect(view_, "key-press-event", G_CALLBACK(&ShellImpl::on_zoom_key), nullptr);
        } else {
            // Ctrl with the wheel never reaches the view; a zoom set any other way is undone.
            g_signal_connect(view_, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer) -> gboolean {
                                 return (e->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
                             }),
                             nullptr);
            // Resetting inside the handler causes one more notify, which finds 1.0 and stops.
            g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(+[](GObject* v, GParamSpec*, gpointer) {
                                 if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(v)) != 1.0)
                                     webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(v), 1.0);
                             }),
                             nullptr);
        }
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellImpl::on_decide_policy), this);
        // The view asks to be closed (the driver's Close Window does): close the window with it, as
        // its close button would, so that the program ends instead of living on without its page.
        g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                             auto* shell = static_cast<ShellImpl*>(self);
                             if (shell->window_) gtk_widget_destroy(shell->window_);
                         }),
                         this);
        // New-window navigations are also refused in on_decide_policy.
        g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                             return nullptr;  // the page opens no window
                         }),
                         nullptr);
        // The drag hooks and the data handler exist only when file drops are configured.
        if (w.file_drop) watch_drags();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));
        // Asked for in a callback of its own: starting WebKit's processes and creating the view
        // each hold the loop for a while, and together they were its longest stall.
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer self) -> gboolean {
                // The window may have been destroyed before this idle callback ran.
                auto* shell = static_cast<ShellImpl*>(self);
                if (shell->view_)
                    webkit_web_view_load_uri(shell->view_,
                                             (std::string(kOrigin) + shell->context_.window.url).c_str());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    // --- page zoom, when the window allows it: Ctrl with the wheel, Ctrl with + - 0 ---
    static void zoom_by(WebKitWebView* view, double factor) {
        // A factor of 0 resets the zoom. For example 1.0 × 1.1 three times gives 1.331; any result
        // is held between 0.25 and 5.0.
        const double level = factor == 0.0 ? 1.0 : webkit_web_view_get_zoom_level(view) * factor;
        webkit_web_view_set_zoom_level(view, std::clamp(level, 0.25, 5.0));
    }

    static gboolean on_zoom_wheel(GtkWidget* view, GdkEventScroll* e, gpointer) {
        if (!(e->state & GDK_CONTROL_MASK)) return FALSE;
        double dy = 0;
        // Scrolling up zooms in by 1.1. A smooth scroll takes only the sign of delta_y, so any
        // amount is one step.
        if (e->direction == GDK_SCROLL_UP) dy = -1;
        else if (e->direction == GDK_SCROLL_DOWN) dy = 1;
        else if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
        if (dy != 0) zoom_by(WEBKIT_WEB_VIEW(view), dy < 0 ? 1.1 : 1 / 1.1);
        // Every scroll with Ctrl is taken, horizontal ones too, so the view never scrolls with
        // Ctrl held.
        return TRUE;
    }

    static gboolean on_zoom_key(GtkWidget* view, GdkEventKey* e, gpointer) {
        if (!(e->state & GDK_CONTROL_MASK)) return FALSE;
        switch (e->keyval) {
            // Returning TRUE keeps the key from the view; any other key with Ctrl passes on.
            case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: zoom_by(WEBKIT_WEB_VIEW(view), 1.1); return TRUE;
            case GDK_KEY_minus: case GDK_KEY_KP_Subtract: zoom_by(WEBKIT_WEB_VIEW(view), 1 / 1.1); return TRUE;
            case GDK_KEY_0: case GDK_KEY_KP_0: zoom_by(WEBKIT_WEB_VIEW(view), 0.0); return TRUE;
            default: return FALSE;
        }
    }

    // The window comes first, so the setup hook finds it through webview_window. On failure the
    // error is logged and written to stderr, spdlog is flushed, and _Exit ends the process with
    // 101 without running destructors or atexit handlers.
    void on_ready() {
        create_window();
        if (auto status = ready_(); !status) {
            PEL_LOG_ERROR(kTarget, "Failed to setup app: error encountered during setup hook: {}", status.error());
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         status.error().c_str());
            spdlog::shutdown();
            std::_Exit(101);
        }
    }

    void evaluate(const std::string& script) {
        // No callback is given, so a script error is not reported back.
        if (!view_) return;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    // Successful answers of at least 256 KiB that are valid UTF-8 go as a function argument;
    // errors and smaller or non-UTF-8 texts are quoted into the script. The check is needed
    // because a GVariant string must be UTF-8. For example, a 300 KiB scan result goes by argument
    // and a 2 KiB one as JSON.parse("…").
    void settle(uint64_t id, bool ok, std::string text) {
        if (ok && text.size() >= kArgumentAnswer && view_ &&
            g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            settle_by_argument(id, std::move(text));
            return;
        }
        // The answer travels as a string for JSON.parse: a large object literal costs the page's
        // script engine several times as much to compile as the same text costs to parse.
        const std::string value = ok ? "JSON.parse(" + dump(text) + ")" : dump(text);
        evaluate("window.__pelisto&&window.__pelisto.settle(" + std::to_string(id) + "," + (ok ? "true" : "false") +
                 "," + value + ")");
    }

    // The text is lent to the variant as it is, with its terminating zero: no copy, no escaping.
    void settle_by_argument(uint64_t id, std::string text) {
        // The GBytes keeps the string alive until its free function runs. The size includes the
        // terminating zero, which a serialized GVariant string holds.
        auto* owned = new std::string(std::move(text));
        GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->size() + 1,
                                                   [](gpointer t) { delete static_cast<std::string*>(t); }, owned);
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "text", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE));
        g_bytes_unref(bytes);
        const std::string call = "window.__pelisto.settle(" + std::to_string(id);
        // The function runs with `text` bound as its parameter. A parse failure settles the call
        // as an error with the exception text instead of leaving it open.
        const std::string body = "if (!window.__pelisto) return; let value; try { value = JSON.parse(text); } catch (e) { " +
                                 call + ", false, String(e)); return; } " + call + ", true, value);";
        webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()),
                                                       g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

    // The view's current address must start with the app origin.
    bool from_own_page() const {
        const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        return uri && std::string_view(uri).starts_with(kOrigin);
    }

    // --- the command channel ---
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<ShellImpl*>(self)->handle_message(webkit_javascript_result_get_js_value(result));
    }

    void handle_message(JSCValue* value) {
        // Non-string messages and messages from other documents get no answer, because no Reply
        // exists yet.
        if (!jsc_value_is_string(value) || !from_own_page()) return;
        char* text = jsc_value_to_string(value);
        auto message = parse_bridge_message(text);
        g_free(text);
        if (!message) return;
        const uint64_t id = message->id;
        std::string cmd = std::move(message->cmd);
        ArgumentBody body = std::move(message->body);
        // The deliver function may be called on a pool thread, so settle is brought to the main
        // loop.
        Reply reply([this, id](bool ok, std::string answer) {
            on_main([this, id, ok, answer = std::move(answer)]() mutable { settle(id, ok, std::move(answer)); });
        });
        // A refusal from the message parser is answered before the command is even looked at.
        if (!message->refusal.empty()) {
            reply.reject(std::move(message->refusal));
            return;
        }
        if (const Grant op = parse_shell_operation(cmd); !op.facility.empty()) {
            // Shell operations take no raw bytes; the application's commands get such bodies, and
            // the dispatcher refuses them per argument.
            if (message->with_bytes) {
                reply.reject("the arguments of " + cmd + " hold bytes that are not UTF-8");
                return;
            }
            serve_shell_operation(cmd, op, body, std::move(reply));
            return;
        }
        Invocation invocation{std::move(cmd), std::move(body), std::move(reply)};
        // An unknown name leaves the invocation untouched, so its Reply is still live to reject.
        if (!dispatcher_->invoke_handler(invocation))
            invocation.reply.reject(not_found_text(invocation.command));
    }

    void serve_shell_operation(const std::string& cmd, const Grant& op, const ArgumentBody& body, Reply reply) {
        if (!is_served(op)) {
            reply.reject(refusal_text(cmd));
            return;
        }
        if (std::holds_alternative<DeepArguments>(body)) {
            reply.reject("the arguments of " + cmd + " are nested deeper than " +
                         std::to_string(kMaxArgumentNesting) + " levels");
            return;
        }
        if (const auto* unread = std::get_if<UnreadArguments>(&body)) {
            reply.reject("the arguments of " + cmd + " cannot be read: " + unread->reason);
            return;
        }
        // A body that is not JSON reads as null, which the handlers treat as missing options or
        // arguments.
        static const json kNone;
        const json& args = std::holds_alternative<json>(body) ? std::get<json>(body) : kNone;
        if (op.facility == "event") {
            // listen answers a new id counting from 1; unlisten answers null.
            reply.resolve(op.operation == "listen" ? std::to_string(next_listener_++) : "null");
        } else if (op.facility == "os") {
            auto tag = locale_tag();
            // The locale as a JSON string, or null when none is known.
            reply.resolve(tag ? dump(*tag) : "null");
        } else if (op.facility == "dialog") {
            // Any operation of the dialog facility other than "save" opens a chooser.
            show_dialog(op.operation == "save", args.is_object() && args.contains("options") ? args["options"] : json(),
                        std::move(reply));
        } else if (op.facility == "fs") {
            write_text_file(args, std::move(reply));
        } else {
            reply.reject(refusal_text(cmd));
        }
    }

    void remember_saved(const json& answer) {
        // A cancelled dialog answers null and adds nothing. The set only grows for the rest of the
        // run.
        if (!answer.is_string()) return;
        std::lock_guard lock(saved_mutex_);
        saved_paths_.insert(answer.get<std::string>());
    }

    void show_dialog(bool save, const json& options, Reply reply) {
        // Only the build the window cases drive answers without showing the dialog.
        if (auto answer = answer_without_dialog()) {
            // A canned save answer is remembered like a chosen one, so write_text_file accepts it.
            if (save) remember_saved(*answer);
            reply.resolve(pel_app_lib::dump_page_json(*answer));
            return;
        }
        // directory and multiple count only when options is an object, and save ignores both.
        const bool directory = options.is_object() && options.value("directory", false);
        const bool multiple = options.is_object() && options.value("multiple", false);
        GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(context_.product_name.c_str(), GTK_WINDOW(window_),
                                                                   action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // On the last folder used, or the home folder: on the toolkit's own start, "Recent", a typed
        // path and Enter do nothing.
        gtk_file_chooser_set_current_folder(chooser, last_folder_.empty() ? g_get_home_dir() : last_folder_.c_str());
        gtk_file_chooser_set_select_multiple(chooser, !save && multiple);
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            // defaultPath is given as the proposed file name in the starting folder.
            if (options.is_object() && options.contains("defaultPath") && options["defaultPath"].is_string())
                gtk_file_chooser_set_current_name(chooser, options["defaultPath"].get<std::string>().c_str());
        }
        if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
            for (const auto& f : options["filters"]) {
                if (!f.is_object()) continue;
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
                if (f.contains("extensions") && f["extensions"].is_array())
                    for (const auto& e : f["extensions"])
                        if (e.is_string())
                            gtk_file_filter_add_pattern(filter, extension_pattern(e.get_ref<const std::string&>()).c_str());
                gtk_file_chooser_add_filter(chooser, filter);
            }
        }
        // Holds the Reply from the dialog's creation until its response.
        struct Pending {
            ShellImpl* shell;
            bool save;
            bool multiple;
            Reply reply;
        };
        // Heap-allocated because the response arrives after this method returns; the callback
        // frees it.
        auto* pending = new Pending{this, save, multiple, std::move(reply)};
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                             auto* p = static_cast<Pending*>(data);
                             // Any response other than accept, such as cancel or close, answers
                             // null.
                             json answer = nullptr;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 if (gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d))) {
                                     p->shell->last_folder_ = folder;
                                     g_free(folder);
                                 }
                                 GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 json list = json::array();
                                 for (GSList* f = files; f; f = f->next) {
                                     list.push_back(static_cast<char*>(f->data));
                                     g_free(f->data);
                                 }
                                 g_slist_free(files);
                                 // With multiple the answer is the array of paths; otherwise it is
                                 // the first path, or null when none came back.
                                 if (p->multiple) answer = list;
                                 else if (!list.empty()) answer = list[0];
                             }
                             if (p->save) p->shell->remember_saved(answer);
                             p->reply.resolve(pel_app_lib::dump_page_json(answer));
                             delete p;
                             // Drops the reference that gtk_file_chooser_native_new returned,
                             // after the one response.
                             g_object_unref(d);
                         }),
                         pending);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    // Writes only to a path that a save dialog answered earlier in this run, matched byte for
    // byte.
    void write_text_file(const json& args, Reply reply) {
        if (!args.is_object() || !args.contains("path") || !args["path"].is_string() || !args.contains("contents") ||
            !args["contents"].is_string()) {
            reply.reject("write_text_file needs the texts `path` and `contents`");
            return;
        }
        std::string path = args["path"].get<std::string>();
        {
            std::lock_guard lock(saved_mutex_);
            if (!saved_paths_.count(path)) {
                reply.reject("refused to write " + path + ": the path was not chosen in the save dialog");
                return;
            }
        }
        // Shared because Reply is move-only and the pool job must be copyable.
        auto shared = std::make_shared<Reply>(std::move(reply));
        pool_.submit([path = std::move(path), contents = args["contents"].get<std::string>(), shared] {
            GError* error = nullptr;
            // g_file_set_contents replaces the whole file; on failure its error message becomes
            // the rejection.
            const bool ok = g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), &error);
            std::string text = ok ? "" : std::string(error->message);
            if (error) g_error_free(error);
            // Settled on the main loop, like every other answer.
            on_main([shared, ok, text] {
                if (ok) shared->resolve("null");
                else shared->reject(text);
            });
        });
    }

    // --- the page is the only document: no link, drop, script or redirect navigates elsewhere,
    // not even to another path of the application's own origin (its local files among them) ---
    bool is_the_page(std::string_view uri) const {
        const std::string page = std::string(kOrigin) + context_.window.url;
        return uri.starts_with(page) && (uri.size() == page.size() || uri[page.size()] == '#');
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        // New-window actions are always refused. Other decision types, such as responses, are left
        // to the default handling.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                !static_cast<ShellImpl*>(self)->is_the_page(uri ? uri : "")) {
                PEL_LOG_WARN(kTarget, "refused a navigation to {}", uri ? uri : "");
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }

    // --- drags from the file manager ---
    // The web view handles drags for the page itself and stops the motion and drop signals there,
    // so the shell watches them through emission hooks, which run before any handler. The page
    // hears "drag-enter" once the dragged paths are known, "drag-over" at each move after it,
    // "drag-leave" when the drag goes away, and "drag-drop" with the paths. Positions are in the
    // view's coordinates. Drags that carry no file (text from another program) are not reported.
    struct DragWatch {
        GdkDragContext* context = nullptr;  // the drag over the view now; compared, never used
        bool files = false;                 // it offers a list of URIs
        bool entered = false;               // "drag-enter" was sent
        bool dropped = false;               // dropped before its paths arrived
        // Set from the first data that names at least one file.
        std::optional<json> paths;
        int x = 0;
        int y = 0;
        // Idle source of a pending "drag-leave", or 0 when none is pending.
        guint leave_source = 0;
    };

    // Emission hooks fire for these signals on every widget, so on_drag_hook filters for the view.
    void watch_drags() {
        g_signal_connect(view_, "drag-data-received", G_CALLBACK(&ShellImpl::on_drag_data), this);
        for (const char* name : {"drag-motion", "drag-leave", "drag-drop"}) {
            const guint id = g_signal_lookup(name, GTK_TYPE_WIDGET);
            drag_hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, &ShellImpl::on_drag_hook, this, nullptr));
        }
    }

    void unwatch_drags() {
        // Removes the hooks and any pending leave, so no callback reaches a destroyed shell.
        for (auto [signal, hook] : drag_hooks_) g_signal_remove_emission_hook(signal, hook);
        drag_hooks_.clear();
        if (drag_.leave_source) g_source_remove(drag_.leave_source);
        drag_ = {};
    }

    static bool offers_uris(GdkDragContext* context) {
        const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
        for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
            if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
        return false;
    }

    static json position(int x, int y) { return {{"x", x}, {"y", y}}; }

    static gboolean on_drag_hook(GSignalInvocationHint* hint, guint n, const GValue* values, gpointer self) {
        auto* shell = static_cast<ShellImpl*>(self);
        // values[0] is the emitting widget; signals from any other widget are ignored.
        if (n < 2 || !shell->view_ || g_value_get_object(&values[0]) != G_OBJECT(shell->view_)) return TRUE;
        auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
        const std::string_view name = g_signal_name(hint->signal_id);
        if (name == "drag-leave") shell->drag_left(context);
        else if (n >= 4) {
            // For drag-motion and drag-drop, x and y follow the widget and the drag context.
            const int x = g_value_get_int(&values[2]), y = g_value_get_int(&values[3]);
            if (name == "drag-motion") shell->drag_moved(context, x, y);
            else shell->drag_dropped(context, x, y);
        }
        return TRUE;  // stay hooked
    }

    void drag_moved(GdkDragContext* context, int x, int y) {
        if (drag_.leave_source) {  // left and came back in one turn of the loop: still the same drag
            g_source_remove(drag_.leave_source);
            drag_.leave_source = 0;
        }
        // A new drag context starts a fresh watch and forgets the previous drag.
        if (context != drag_.context) {
            drag_ = {};
            drag_.context = context;
            drag_.files = offers_uris(context);
        }
        drag_.x = x;
        drag_.y = y;
        // Before the paths are known, motion only records the position.
        if (drag_.files && drag_.entered) emit("drag-over", dump({{"position", position(x, y)}}));
    }

    void drag_data(GdkDragContext* context, GtkSelectionData* data) {
        // Only the first data of the current file drag counts; later data is ignored.
        if (context != drag_.context || !drag_.files || drag_.paths) return;
        json paths = json::array();
        if (gchar** uris = gtk_selection_data_get_uris(data)) {
            for (gchar** u = uris; *u; ++u) {
                // A URI that names no local file, such as an http link, gives null and is skipped.
                if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
                    paths.push_back(file);
                    g_free(file);
                }
            }
            g_strfreev(uris);
        }
        if (paths.empty()) {  // only links, no file: nothing for the page
            drag_.files = false;
            return;
        }
        drag_.paths = std::move(paths);
        // A drop that came before its data is sent now, with no drag-enter before it.
        if (drag_.dropped) {
            send_drop();
            return;
        }
        drag_.entered = true;
        emit("drag-enter", pel_app_lib::dump_page_json({{"paths", *drag_.paths}, {"position", position(drag_.x, drag_.y)}}));
    }

    // The toolkit reports a leave just before every drop; the leave waits one turn of the loop and
    // a drop in between cancels it.
    void drag_left(GdkDragContext* context) {
        // Only one leave waits at a time, and a leave from another context is ignored.
        if (context != drag_.context || drag_.leave_source) return;
        drag_.leave_source = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer self) -> gboolean {
                auto* shell = static_cast<ShellImpl*>(self);
                // Read before the reset, which clears it.
                const bool entered = shell->drag_.entered;
                shell->drag_.leave_source = 0;
                // A leave after a drop still waiting for its paths keeps the watch, so the drop
                // can still be sent.
                if (!shell->drag_.dropped) shell->drag_ = {};
                if (entered) shell->emit("drag-leave", "null");
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void drag_dropped(GdkDragContext* context, int x, int y) {
        if (context != drag_.context) return;
        if (drag_.leave_source) {
            g_source_remove(drag_.leave_source);
            drag_.leave_source = 0;
        }
        drag_.x = x;
        drag_.y = y;
        // A drag without files is forgotten and nothing is sent.
        if (!drag_.files) {
            drag_ = {};
            return;
        }
        drag_.dropped = true;
        if (drag_.paths) send_drop();
    }

    void send_drop() {
        json payload = {{"paths", *drag_.paths}, {"position", position(drag_.x, drag_.y)}};
        // The watch is reset before the page hears of the drop.
        drag_ = {};
        emit("drag-drop", pel_app_lib::dump_page_json(payload));
    }

    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                             gpointer self) {
        static_cast<ShellImpl*>(self)->drag_data(context, data);
    }

    // --- automation (end-to-end tests) ---
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        // The session reports the application's name and version 1.0.0. create-web-view returns
        // the one view and creates the window first if on_ready has not yet done so.
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Pelisto");
        webkit_application_info_set_version(info, 1, 0, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                             auto* shell = static_cast<ShellImpl*>(s);
                             if (!shell->window_) shell->create_window();
                             return shell->view_;
                         }),
                         self);
    }

    // --- the app:// scheme ---
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<ShellImpl*>(self)->serve(request);
    }

    void serve(WebKitURISchemeRequest* request) {
        const char* raw = webkit_uri_scheme_request_get_path(request);
        const std::string_view path = raw ? raw : "/";
        // The local-file prefix is checked first, so no embedded asset under it can be reached.
        if (path.starts_with(context_.security.local_file_prefix)) {
            serve_local_file(request, path);
            return;
        }
        auto asset = resolve_asset(path, context_.assets);
        if (!asset) {
            finish_status(request, 404);
            return;
        }
        // Only HTML gets the meta element; scripts and styles keep their bytes.
        if (asset->content_type == "text/html") asset->bytes = with_policy_meta(std::move(asset->bytes), policy_);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy_.c_str());
        soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        // The asset's bytes are copied, so the GBytes does not depend on `asset`.
        GBytes* body = g_bytes_new(asset->bytes.data(), asset->bytes.size());
        finish_with(request, 200, asset->content_type, body, headers);
    }

    void serve_local_file(WebKitURISchemeRequest* request, std::string_view request_path) {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        const bool head = method && std::string_view(method) == "HEAD";
        // Only GET and HEAD are served; a request with no method is treated as GET, and any other
        // method gets 405.
        if (method && !head && std::string_view(method) != "GET") {
            finish_status(request, 405, local_file_headers());
            return;
        }
        auto file = local_file_of(request_path, context_.security.local_file_prefix);
        // The path must have been named by a scan answer or a scan-group event; otherwise the
        // request gets 403 and is logged.
        if (!file || !named_.contains(*file)) {
            PEL_LOG_WARN(kTarget, "refused a local file the back end never named: {}", std::string(request_path));
            finish_status(request, 403, local_file_headers());
            return;
        }
        std::string range;
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
            if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
        // The extra reference keeps the request alive across the pool job; each way out of
        // open_and_answer drops it once on the main loop.
        g_object_ref(request);
        pool_.submit([request, path = std::move(*file), range = std::move(range), head] {
            open_and_answer(request, path, range, head);
        });
    }

    // On the pool: the file is opened and read away from the main loop.
    static void open_and_answer(WebKitURISchemeRequest* request, const std::string& path, const std::string& range,
                                bool head) {
        auto fail = [request](guint status, std::string content_range = {}) {
            on_main([request, status, content_range] {
                SoupMessageHeaders* headers = local_file_headers();
                if (!content_range.empty())
                    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
                finish_status(request, status, headers);
                g_object_unref(request);
            });
        };
        // Non-blocking so that a FIFO put in the file's place cannot hang the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // A missing or unopenable file gets 404; a directory, FIFO or device file gets 403.
        if (fd < 0) return fail(404);
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(403);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const RangeAnswer answer = parse_range(range, size);
        if (std::holds_alternative<Unsatisfiable>(answer)) {
            ::close(fd);
            return fail(416, "bytes */" + std::to_string(size));
        }
        // The default is the whole file; an empty file gives last 0 and length 0.
        uint64_t first = 0, last = size ? size - 1 : 0;
        const bool partial = std::holds_alternative<ByteRange>(answer);
        if (partial) {
            first = std::get<ByteRange>(answer).first;
            last = std::get<ByteRange>(answer).last;
        }
        // For example, first 100 and last 199 in a 1000-byte file give length 100, read into
        // memory. First 900 and last 999 reach the end, so they are streamed from offset 900.
        const uint64_t length = size ? last - first + 1 : 0;
        const std::string type(local_file_content_type(path));
        GInputStream* stream = nullptr;
        // HEAD and empty answers close the file and send an empty stream.
        if (head || length == 0) {
            ::close(fd);
            stream = g_memory_input_stream_new();
        } else if (last + 1 == size) {
            // To the end of the file: streamed, however large.
            if (first && ::lseek(fd, static_cast<off_t>(first), SEEK_SET) < 0) {
                ::close(fd);
                return fail(500);
            }
            // The stream owns the descriptor and closes it.
            stream = g_unix_input_stream_new(fd, TRUE);
        } else {
            // A range above 256 MiB that stops before the end of the file gets 416.
            if (length > kMaxPartialRead) {
                ::close(fd);
                return fail(416, "bytes */" + std::to_string(size));
            }
            std::string bytes(length, '\0');
            size_t done = 0;
            // pread repeats until the range is read, retrying on EINTR and stopping at end of file
            // or on an error.
            while (done < length) {
                const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(first + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
            bytes.resize(done);
            GBytes* b = g_bytes_new(bytes.data(), bytes.size());
            stream = g_memory_input_stream_new_from_bytes(b);
            g_bytes_unref(b);
        }
        // Status 206 for a range and 200 for the whole file. Content-Length gives the range's
        // length, even for HEAD, whose stream is empty.
        on_main([request, stream, partial, first, last, size, length, head, type] {
            WebKitURISchemeResponse* response =
                webkit_uri_scheme_response_new(stream, head ? 0 : static_cast<gint64>(length));
            webkit_uri_scheme_response_set_status(response, partial ? 206 : 200, nullptr);
            webkit_uri_scheme_response_set_content_type(response, type.c_str());
            SoupMessageHeaders* headers = local_file_headers();
            soup_message_headers_append(headers, "Content-Type", type.c_str());
            soup_message_headers_append(headers, "Accept-Ranges", "bytes");
            soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
            if (partial)
                soup_message_headers_append(headers, "Content-Range",
                                            ("bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                             std::to_string(size))
                                                .c_str());
            webkit_uri_scheme_response_set_http_headers(response, headers);
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(stream);
            g_object_unref(request);
        });
    }

    AppContext context_;
    ShellOptions options_;
    std::string policy_;
    // Shared with the dispatcher's cancel_scan and with the scan bodies.
    std::shared_ptr<std::atomic<bool>> cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
    pel_app_lib::SentScans sent_scans_;
    pel_app_lib::Deletions deletions_;
    // The files the local-file path may serve, filled from scan answers and scan-group events.
    NamedFiles named_;
    CommandServices services_;
    std::unique_ptr<Dispatcher> dispatcher_;
    // Guards saved_paths_.
    std::mutex saved_mutex_;
    std::set<std::string> saved_paths_;
    std::string last_folder_;  // of the last dialog answered, on the main loop
    uint64_t next_listener_ = 1;
    std::function<pel_platform::Status()> ready_;
    int exit_status_ = 0;
    DragWatch drag_;
    // Pairs of signal id and hook id, as passed to g_signal_remove_emission_hook.
    std::vector<std::pair<guint, gulong>> drag_hooks_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_manager_ = nullptr;
    // Last: its threads end first, before anything they use.
    BlockingPool pool_;
};

}  // namespace

// GTK must be initialised before the shell, whose constructor creates the web context.
// gtk_init_check may remove GTK's own options from argc and argv.
pel_platform::Expected<std::unique_ptr<GtkShell>> build_gtk_shell(AppContext context, ShellOptions options,
                                                                  int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv))
        return pel_platform::unexpected(std::string("failed to initialize GTK: no display could be opened"));
    return std::unique_ptr<GtkShell>(new ShellImpl(std::move(context), options));
}

}  // namespace pel_shell
