// What the application library's tests share: the warnings logged while a test runs, and an
// event sink that records what the engine sends.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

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

}  // namespace pel_app_test
