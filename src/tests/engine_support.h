// What the application library's tests share: the warnings logged while a test runs, an event
// sink that records what the engine sends, and the arguments of a scan as the page sends them.
#pragma once

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <thread>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "src/commands/events.h"
#include "src/engine/mod.h"

namespace pel_app_test {

// The messages of the warnings a sink holds; the loggers' pattern puts four bracketed fields
// (date and time, level, target, source) ahead of each.
inline std::vector<std::string> warning_messages(spdlog::sinks::ringbuffer_sink_mt& sink) {
    std::vector<std::string> out;
    for (std::string line : sink.last_formatted()) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.find("] [warning] [") == std::string::npos) continue;
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) {
            at = line.find("] ", at);
            if (at != std::string::npos) at += 2;
        }
        if (at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
}

// Every log line written while it lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) { pel_platform::log::add_sink(sink_); }
    ~LogCapture() { pel_platform::log::remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> warnings() const { return warning_messages(*sink_); }
    spdlog::sinks::ringbuffer_sink_mt& sink() { return *sink_; }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Writes `bytes` over the file in place (the same inode), as an editor saving over it would; with
// `put_time_back` its last-write time is then set back, as `touch -r` does. The write waits for
// the clock to pass the file's last change first, so that the change shows in its ctime
// whatever the clock's grain.
// Until the file system's clock has passed the file's change time, so that the next change of
// the file shows in it.
inline void wait_past_change_time(const struct stat& st) {
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && ns(now) <= ns(st.st_ctim);)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline bool rewrite_in_place(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                             bool put_time_back) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return false;
    wait_past_change_time(before);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (::close(fd) != 0 || !written) return false;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return !put_time_back || ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct RecordingSink : pel_app_lib::EventSink {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(event, std::move(payload));
    }
};

// One field of every file of every finished group, group by group, in their order.
inline std::vector<std::vector<std::string>> group_fields(const pel_app_lib::FinishedGroups& groups,
                                                          std::string pel_app_lib::PhotoRecord::*field) {
    std::vector<std::vector<std::string>> out;
    for (const pel_app_lib::PhotoGroup& g : groups.groups) {
        out.emplace_back();
        for (const pel_app_lib::PhotoRecord& r : g.files) out.back().push_back(r.*field);
    }
    return out;
}

// The arguments of an exact scan of `folder` and its subfolders, every file in scope, under the
// scan id `id` (none where it is empty).
inline nlohmann::json exact_scan_args(const std::filesystem::path& folder, const std::string& id) {
    nlohmann::json args{
        {"params",
         {{"folders", nlohmann::json::array({{{"path", folder.native()}, {"includeSubfolders", true}, {"enabled", true}}})},
          {"fileScope", "all"},
          {"comparisonMethod", "exact"},
          {"accuracy", "medium"},
          {"matchingLevel", 60},
          {"bitmapSize", 64},
          {"timeInterval", 0},
          {"gps", 0},
          {"includeRotated", false},
          {"includeFlipped", false}}}};
    if (!id.empty()) args["scanId"] = id;
    return args;
}

}  // namespace pel_app_test
