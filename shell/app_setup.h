// The setup step, the raising of the main window and the second start, on the main thread,
// against the shell's windows as a small interface so that they are tested without a display.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace pel_shell {

class WebviewWindow {
public:
    virtual ~WebviewWindow() = default;
    virtual pel_platform::Status unminimize() = 0;
    virtual pel_platform::Status show() = 0;
    virtual pel_platform::Status set_focus() = 0;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // The window with that label that hosts a web view, or null.
    virtual WebviewWindow* webview_window(std::string_view label) = 0;
    virtual std::vector<std::string> webview_labels() = 0;
    // The application's data folder, or the shell's error text.
    virtual pel_platform::Expected<std::filesystem::path> app_data_dir() = 0;
};

// Makes the data folder (with its parents) and brings the window on screen; the error ends
// start-up.
pel_platform::Status setup_app(WindowHost& host);

void focus_main_window(WindowHost& host);

void on_second_instance(WindowHost& host, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace pel_shell
