/*
 * Formats each spdlog record into one bounded line and writes it to a copy descriptor that never
 * blocks, then to the log file. In sink_it_, format_log_line builds the line; copy_line sends what
 * it can through copy_some, keeping an unsent tail in copy_pending_ or counting the line in
 * copy_dropped_; then the file write follows once fd_ is checked against the file at the path and
 * the size rule. The constructor picks the copy descriptor by its kind.
 */
#include "shell/log_sink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/folders.h"
#include "shell/context.h"

namespace pel_shell {
namespace {

// critical prints ERROR like err; off or any other level prints INFO.
std::string_view level_text(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "ERROR";
        default: return "INFO";
    }
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

int open_for_append(const std::filesystem::path& file) {
    // O_APPEND puts every write at the end even while another process appends too.
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Loops because write may take only part of the data; an interrupted call is retried.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the log is lost, never the program
        data.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::string bounded_log_text(std::string_view text, size_t limit) {
    size_t keep = text.size();
    // With limit 1024, if byte 1024 continues a character that began at byte 1023, keep steps back
    // to 1023 and the character is dropped whole rather than split.
    if (keep > limit) {
        keep = limit;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    }
    std::string out;
    out.reserve(keep + 32);
    for (size_t i = 0; i < keep; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; bytes below 0x20 and
        // DEL are escaped, newline, return and tab by name, the rest as hex.
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (keep < text.size()) out += "… [cut, " + std::to_string(text.size()) + " bytes in all]";
    return out;
}

std::string dropped_lines_note(uint64_t dropped, spdlog::log_clock::time_point time) {
    const std::string text = "standard output was full: " + std::to_string(dropped) +
                             (dropped == 1 ? " line" : " lines") + " of the log left out here; the log file holds them";
    // Built as a warn record of logger "pel_shell", so it carries the same stamp and format as the
    // lines around it.
    return format_log_line(spdlog::details::log_msg(time, {}, "pel_shell", spdlog::level::warn, text));
}

std::string format_log_line(const spdlog::details::log_msg& msg) {
    const std::time_t t = std::chrono::system_clock::to_time_t(msg.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string line = stamp;
    line += '[';
    line += level_text(msg.level);
    line += "][";
    line.append(msg.logger_name.data(), msg.logger_name.size());
    line += "] ";
    line += bounded_log_text(std::string_view(msg.payload.data(), msg.payload.size()));
    line += '\n';
    return line;
}

pel_platform::Expected<std::shared_ptr<AppLogSink>> AppLogSink::open(const std::filesystem::path& file,
                                                                     LineCopy copy, uint64_t limit) {
    std::error_code ec;
    // An existing folder is no error; only failing to create a missing one stops the opening.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return pel_platform::unexpected(os_error_text(ec.value()));
    const int fd = open_for_append(file);
    if (fd < 0) return pel_platform::unexpected(os_error_text(errno));
    // new rather than make_shared because the constructor is private; from here the sink owns fd
    // and its destructor closes it.
    return std::shared_ptr<AppLogSink>(new AppLogSink(file, fd, copy, limit));
}

AppLogSink::AppLogSink(std::filesystem::path path, int fd, LineCopy copy, uint64_t limit)
    : path_(std::move(path)), fd_(fd), limit_(limit) {
    struct stat st{};
    // A negative descriptor, or one fstat cannot read, leaves copy_fd_ at -1: no copy.
    if (copy.fd < 0 || ::fstat(copy.fd, &st) != 0) return;
    // A socket keeps the inherited descriptor: MSG_DONTWAIT makes each send non-blocking without
    // changing flags that other holders share.
    if (S_ISSOCK(st.st_mode)) {
        copy_fd_ = copy.fd;
        copy_is_socket_ = true;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A pipe or a terminal is written through a description of the sink's own: O_NONBLOCK on
        // the inherited one would reach every other holder, the terminal's shell among them.
        // Where none can be had the copy is left out; the file keeps every record.
        const std::string own = "/proc/self/fd/" + std::to_string(copy.fd);
        copy_fd_ = ::open(own.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        copy_owned_ = copy_fd_ >= 0;
    } else {
        copy_fd_ = copy.fd;  // a regular file never waits for a reader
    }
}

AppLogSink::~AppLogSink() {
    if (fd_ >= 0) ::close(fd_);
    // Only a descriptor the constructor opened is closed; an inherited one stays open.
    if (copy_owned_) ::close(copy_fd_);
}

// What of `data` went out before the copy would have had to wait. A reader that went away for
// good (a closed pipe, a hung-up terminal) ends the copy.
size_t AppLogSink::copy_some(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = copy_is_socket_
                              ? ::send(copy_fd_, data.data() + done, data.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(copy_fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return done;
        // Any other failure, or a write of zero bytes, ends the copy for good; returning the full
        // length makes the caller keep nothing pending.
        if (copy_owned_) ::close(copy_fd_);
        copy_fd_ = -1;
        copy_owned_ = false;
        return data.size();
    }
    return done;
}

void AppLogSink::copy_line(const spdlog::details::log_msg& msg, const std::string& line) {
    if (copy_fd_ < 0) return;
    if (!copy_pending_.empty()) {
        // The tail of an earlier line must go out first or lines would mix; while it cannot, the
        // new line is dropped and counted.
        copy_pending_.erase(0, copy_some(copy_pending_));
        if (!copy_pending_.empty()) {
            ++copy_dropped_;
            return;
        }
    }
    // copy_some above may have closed the copy.
    if (copy_fd_ < 0) return;
    // After three dropped lines the output is the note for 3 lines followed by this line, sent as
    // one piece.
    std::string out = copy_dropped_ > 0 ? dropped_lines_note(copy_dropped_, msg.time) + line : line;
    const size_t sent = copy_some(out);
    if (sent == 0) {
        ++copy_dropped_;
        return;
    }
    // Once any byte went out the note has begun, so the count restarts and the unsent tail waits
    // in copy_pending_.
    copy_dropped_ = 0;
    copy_pending_ = out.substr(sent);
}

void AppLogSink::reopen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = open_for_append(path_);
}

// spdlog's base_sink calls this under its mutex, so the copy state and fd_ are not touched by two
// threads at once.
void AppLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string line = format_log_line(msg);
    copy_line(msg, line);
    // The file at the path may not be the one this sink holds: another instance began it anew,
    // or it was removed. Write to the one that is there.
    struct stat at_path{}, held{};
    // Same device and inode means the held descriptor is still the file at the path; a removed or
    // replaced file, or a failed stat, brings a reopen.
    if (fd_ < 0 || ::stat(path_.c_str(), &at_path) != 0 || ::fstat(fd_, &held) != 0 ||
        at_path.st_dev != held.st_dev || at_path.st_ino != held.st_ino) {
        reopen();
        if (fd_ < 0 || ::fstat(fd_, &held) != 0) return;  // the log is lost, never the program
    }
    // The size is that of the file now held. With limit 500000, 499950 bytes held and a 100-byte
    // line make 500050, so the file is removed and begun empty first.
    if (starts_new_log_file(static_cast<uint64_t>(held.st_size), line.size(), limit_)) {
        ::close(fd_);
        std::error_code ignored;
        // Removing instead of truncating leaves another sink on the old file; its next write sees
        // a different inode and reopens the new one.
        std::filesystem::remove(path_, ignored);
        fd_ = open_for_append(path_);
        if (fd_ < 0) return;
    }
    write_all(fd_, line);
}

// Nothing to flush: each line goes straight to write, with no buffer in the sink.
void AppLogSink::flush_() {}

pel_platform::Expected<std::filesystem::path> app_log_file() {
    auto base = pel_platform::folders::local_app_data();
    if (!base) return pel_platform::unexpected(std::string("unknown path"));
    return *base / std::string(kIdentifier) / "logs" / "pelisto.log";
}

}  // namespace pel_shell
