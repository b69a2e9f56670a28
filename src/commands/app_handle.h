// What the command bodies need of the window shell: the events to the page, the application's
// folders, and a place to run blocking jobs. The shell implements it; tests implement it too. Every
// member may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <future>

#include "platform/expected.h"
#include "src/commands/events.h"

namespace pel_app_lib {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual EventSink& events() = 0;
    // The application's cache folder (not created here), or the shell's error text.
    virtual pel_platform::Expected<std::filesystem::path> app_cache_dir() = 0;
};

}  // namespace pel_app_lib
