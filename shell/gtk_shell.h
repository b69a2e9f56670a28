// The webview shell on GTK 3 and WebKitGTK: the window "main", the app:// scheme with the page
// and the local-file path, the command channel, events, dialogs and file writes. Everything runs
// on the GLib main loop; command bodies run on the blocking pool. Nothing of GTK leaves this file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "shell/app_setup.h"
#include "shell/context.h"
#include "shell/dispatcher.h"
#include "src/commands/deletions.h"
#include "src/commands/events.h"

namespace pel_shell {

struct ShellOptions {
    bool automation = false;  // WebDriver may drive the web view
};

class GtkShell;

// Initialises GTK; the error is the shell's description.
pel_platform::Expected<std::unique_ptr<GtkShell>> build_gtk_shell(AppContext context, ShellOptions options,
                                                                  int& argc, char**& argv);

class GtkShell {
public:
    virtual ~GtkShell() = default;
    // The host of the windows, for the setup step and the second start.
    virtual WindowHost& windows() = 0;
    // Runs the loop: when it is ready creates the window hidden and calls `ready`, whose error
    // ends the process with status 101 before the window was ever shown. Returns the exit status.
    virtual int run(std::function<pel_platform::Status()> ready) = 0;
    // This process's deletions, which the command bodies share; the quit closes them.
    virtual pel_app_lib::Deletions& deletions() = 0;
    // The page's events, from any thread.
    virtual pel_app_lib::EventSink& page_events() = 0;
};

}  // namespace pel_shell
