// The application's log outputs: standard output and one file that is appended to across runs
// and started anew, never rotated into a second file, when a write would take it past the limit.
// Lines are "[date][time][LEVEL][target] message", in UTC, without file and line.
// The copy on standard output never waits for its reader: a line it has no room for is left out
// there, and the next line that goes out is preceded by one that counts them. The file keeps
// every record.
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
// A record's text is cut after this many bytes: the page chooses much of what is logged (paths,
// addresses), and one line must not fill the file.
inline constexpr size_t kMaxLoggedText = 1024;

// The text as it goes into a line: control characters escaped ("\n", "\x1b"), so that no text
// can begin a line of its own, and cut after `limit` bytes (at a character's start) with a mark
// that tells how long it was.
std::string bounded_log_text(std::string_view text, size_t limit = kMaxLoggedText);

// The keep-one-file rule: a file that already holds data is begun anew before a line that would
// take it past the limit; a line alone longer than the limit is still written whole.
constexpr bool starts_new_log_file(uint64_t current_size, uint64_t line_size, uint64_t limit = kMaxLogFileSize) {
    return current_size > 0 && current_size + line_size > limit;
}

// One record's line, with its newline, its text bounded.
std::string format_log_line(const spdlog::details::log_msg& msg);

// Where the sink copies each line besides the file: a descriptor, or nowhere.
struct LineCopy {
    int fd;
};
inline constexpr LineCopy kCopyToStdout{1};
inline constexpr LineCopy kNoCopy{-1};

// The line that stands in for `dropped` lines the copy had no room for.
std::string dropped_lines_note(uint64_t dropped, spdlog::log_clock::time_point time);

class AppLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Creates the folder with its parents and opens the file for appending. Another process may
    // write the same file: each write goes to the file that is at the path then, and the size
    // rule reads that file's own size.
    static pel_platform::Expected<std::shared_ptr<AppLogSink>> open(const std::filesystem::path& file,
                                                                    LineCopy copy = kCopyToStdout,
                                                                    uint64_t limit = kMaxLogFileSize);
    ~AppLogSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    // The line format is ours: the loggers' patterns do not apply.
    void set_pattern_(const std::string&) override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

private:
    AppLogSink(std::filesystem::path path, int fd, LineCopy copy, uint64_t limit);
    void reopen();
    void copy_line(const spdlog::details::log_msg& msg, const std::string& line);
    size_t copy_some(std::string_view data);

    std::filesystem::path path_;
    int fd_;
    uint64_t limit_;
    // The copy's own descriptor, or the given one where its writes cannot wait (a regular file;
    // a socket, written with MSG_DONTWAIT); -1: no copy.
    int copy_fd_ = -1;
    bool copy_owned_ = false;
    bool copy_is_socket_ = false;
    std::string copy_pending_;  // the rest of a line begun: it goes out before anything else
    uint64_t copy_dropped_ = 0;
};

// The log file of the application: "<local app data>/<identifier>/logs/pelisto.log".
pel_platform::Expected<std::filesystem::path> app_log_file();

}  // namespace pel_shell
