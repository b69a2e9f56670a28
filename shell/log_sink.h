// The application's log outputs: standard output and one file that is appended to across runs
// and started anew, never rotated into a second file, when a write would take it past the limit.
// Lines are "[date][time][LEVEL][target] message", in UTC, without file and line.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/expected.h"

namespace pel_shell {

inline constexpr uint64_t kMaxLogFileSize = 500'000;

// The keep-one-file rule: a file that already holds data is begun anew before a line that would
// take it past the limit; a line alone longer than the limit is still written whole.
constexpr bool starts_new_log_file(uint64_t current_size, uint64_t line_size, uint64_t limit = kMaxLogFileSize) {
    return current_size > 0 && current_size + line_size > limit;
}

// One record's line, with its newline.
std::string format_log_line(const spdlog::details::log_msg& msg);

class AppLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Creates the folder with its parents and opens the file for appending.
    static pel_platform::Expected<std::shared_ptr<AppLogSink>> open(const std::filesystem::path& file,
                                                                    bool to_stdout = true,
                                                                    uint64_t limit = kMaxLogFileSize);
    ~AppLogSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    // The line format is ours: the loggers' patterns do not apply.
    void set_pattern_(const std::string&) override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

private:
    AppLogSink(std::filesystem::path path, std::FILE* file, uint64_t size, bool to_stdout, uint64_t limit);

    std::filesystem::path path_;
    std::FILE* file_;
    uint64_t size_;
    bool to_stdout_;
    uint64_t limit_;
};

// The log file of the application: "<local app data>/<identifier>/logs/pelisto.log".
pel_platform::Expected<std::filesystem::path> app_log_file();

}  // namespace pel_shell
