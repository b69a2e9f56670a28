#include "shell/log_sink.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/folders.h"
#include "shell/context.h"

namespace pel_shell {
namespace {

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

}  // namespace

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
    line.append(msg.payload.data(), msg.payload.size());
    line += '\n';
    return line;
}

pel_platform::Expected<std::shared_ptr<AppLogSink>> AppLogSink::open(const std::filesystem::path& file,
                                                                     bool to_stdout, uint64_t limit) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return pel_platform::unexpected(os_error_text(ec.value()));
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) return pel_platform::unexpected(os_error_text(errno));
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    return std::shared_ptr<AppLogSink>(
        new AppLogSink(file, f, size > 0 ? static_cast<uint64_t>(size) : 0, to_stdout, limit));
}

AppLogSink::AppLogSink(std::filesystem::path path, std::FILE* file, uint64_t size, bool to_stdout, uint64_t limit)
    : path_(std::move(path)), file_(file), size_(size), to_stdout_(to_stdout), limit_(limit) {}

AppLogSink::~AppLogSink() {
    if (file_) std::fclose(file_);
}

void AppLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string line = format_log_line(msg);
    if (to_stdout_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (!file_) return;
    if (starts_new_log_file(size_, line.size(), limit_)) {
        std::fclose(file_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        file_ = std::fopen(path_.c_str(), "ab");
        size_ = 0;
        if (!file_) return;  // the log is lost, never the program
    }
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    size_ += line.size();
}

void AppLogSink::flush_() {
    if (file_) std::fflush(file_);
    if (to_stdout_) std::fflush(stdout);
}

pel_platform::Expected<std::filesystem::path> app_log_file() {
    auto base = pel_platform::folders::local_app_data();
    if (!base) return pel_platform::unexpected(std::string("unknown path"));
    return *base / std::string(kIdentifier) / "logs" / "pelisto.log";
}

}  // namespace pel_shell
