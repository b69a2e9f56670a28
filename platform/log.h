// One logging facade: a logger per module-path target ("quillet_core::common::cache", ...),
// all writing to the same sinks, each record with file and line.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace pel_platform::log {

// The logger of a target, created on first use; safe from any thread.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The sinks every logger writes to (standard error until the shell installs its own).
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);
void replace_sinks(std::vector<spdlog::sink_ptr> sinks);

// Level for every logger, present and future (default info).
void set_level(spdlog::level::level_enum level);

}  // namespace pel_platform::log

#define PEL_LOG(target, level, ...)                                                          \
    do {                                                                                     \
        static const auto pel_log_logger_ = ::pel_platform::log::get(target);               \
        if (pel_log_logger_->should_log(level))                                              \
            pel_log_logger_->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION},    \
                                 level, __VA_ARGS__);                                        \
    } while (0)

#define PEL_LOG_TRACE(target, ...) PEL_LOG(target, spdlog::level::trace, __VA_ARGS__)
#define PEL_LOG_DEBUG(target, ...) PEL_LOG(target, spdlog::level::debug, __VA_ARGS__)
#define PEL_LOG_INFO(target, ...) PEL_LOG(target, spdlog::level::info, __VA_ARGS__)
#define PEL_LOG_WARN(target, ...) PEL_LOG(target, spdlog::level::warn, __VA_ARGS__)
#define PEL_LOG_ERROR(target, ...) PEL_LOG(target, spdlog::level::err, __VA_ARGS__)
