/*
 * Keeps one process-wide registry of named spdlog loggers that all share a single distributing
 * sink, so sinks added, removed or replaced later reach every logger. get creates each logger on
 * first request under the registry mutex, giving it the current level and a pattern with source
 * file and line. set_level stores the level for future loggers and applies it to every existing
 * one.
 */
#include "platform/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <map>
#include <mutex>
#include <string>

namespace pel_platform::log {
namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = [] {
        auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
        d->add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        return d;
    }();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    spdlog::level::level_enum level = spdlog::level::info;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: loggers outlive static destruction
    return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Later calls with the same target return the same logger; std::less<> lets find take the
    // string_view without building a string.
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
    logger->set_level(r.level);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] [%s:%#] %v");
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

void add_sink(spdlog::sink_ptr sink) { registry().sinks->add_sink(std::move(sink)); }

void remove_sink(const spdlog::sink_ptr& sink) { registry().sinks->remove_sink(sink); }

void replace_sinks(std::vector<spdlog::sink_ptr> sinks) { registry().sinks->set_sinks(std::move(sinks)); }

void set_level(spdlog::level::level_enum level) {
    auto& r = registry();
    // Holding the mutex keeps a logger created concurrently in get from missing the new level.
    std::lock_guard lock(r.mutex);
    r.level = level;
    for (auto& [_, logger] : r.loggers) logger->set_level(level);
}

}  // namespace pel_platform::log
