/*
 * Prepares the app at start-up and raises its main window, both at start-up and when a second
 * start is reported. setup_app gets the data folder from the host and creates it with any missing
 * parents before it focuses the window. Either folder failure is returned as an error, while
 * window failures are only logged.
 */
#include "shell/app_setup.h"

#include <cstring>
#include <system_error>

#include "platform/log.h"

namespace pel_shell {
namespace {
constexpr std::string_view kTarget = "pel_app_lib";
}

pel_platform::Status setup_app(WindowHost& host) {
    auto dir = host.app_data_dir();
    if (!dir) return pel_platform::unexpected("app data dir: " + dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // An existing folder is not an error here, so ec is set only on a real failure, and its OS
    // message and number form the text.
    if (ec)
        return pel_platform::unexpected(std::string(std::strerror(ec.value())) + " (os error " +
                                        std::to_string(ec.value()) + ")");
    focus_main_window(host);
    return {};
}

void focus_main_window(WindowHost& host) {
    WebviewWindow* window = host.webview_window("main");
    if (!window) {
        // Builds a list such as ["a", "b"]: the separator is added only once something follows the
        // opening bracket.
        std::string labels = "[";
        for (const auto& l : host.webview_labels()) {
            if (labels.size() > 1) labels += ", ";
            labels += '"' + l + '"';
        }
        labels += ']';
        PEL_LOG_ERROR(kTarget, "Main window not found. Webview labels: {}", labels);
        return;
    }
    if (auto s = window->unminimize(); !s) PEL_LOG_ERROR(kTarget, "Failed to unminimize webview window: {}", s.error());
    if (auto s = window->show(); !s) PEL_LOG_ERROR(kTarget, "Failed to show webview window: {}", s.error());
    if (auto s = window->set_focus(); !s) PEL_LOG_ERROR(kTarget, "Failed to focus webview window: {}", s.error());
}

void on_second_instance(WindowHost& host, const std::vector<std::string>&, const std::string&) {
    focus_main_window(host);
}

}  // namespace pel_shell
