#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "shell/log_sink.h"
#include "test_support/temp_dir.h"

namespace pel_shell {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

spdlog::details::log_msg message(std::string_view text, spdlog::level::level_enum level = spdlog::level::info) {
    return spdlog::details::log_msg("pel_app_lib", level, text);
}

TEST(LogRule, KeepOneFile) {
    const struct {
        uint64_t current, line;
        bool new_file;
    } cases[] = {
        {499'990, 20, true},   // past the limit: begun anew
        {499'980, 20, false},  // exactly the limit stays
        {0, 600'000, false},   // an empty file takes any line whole
        {1, 500'000, true},
    };
    for (const auto& c : cases) EXPECT_EQ(starts_new_log_file(c.current, c.line), c.new_file) << c.current;
}

TEST(LogSink, FileOf499990BytesAndA20ByteLineHoldsOnlyThatLine) {
    pel_test::TempDir dir;
    const auto file = dir / "logs" / "deep" / "pelisto.log";  // folders made with their parents
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << std::string(499'990, 'x');
    auto sink = AppLogSink::open(file, false);
    ASSERT_TRUE(sink);
    // "[YYYY-MM-DD][HH:MM:SS][INFO][t] " is 33 bytes with a one-letter target; a 20-byte line
    // is beyond the format, so the rule is shown with the line the sink writes.
    auto msg = message("hello");
    const std::string line = format_log_line(msg);
    (*sink)->log(msg);
    EXPECT_EQ(read(file), line);
    (*sink)->log(msg);
    EXPECT_EQ(read(file), line + line);  // appended from then on
}

TEST(LogSink, LongLineOnEmptyFileIsWrittenWhole) {
    pel_test::TempDir dir;
    auto sink = AppLogSink::open(dir / "a.log", false, 100);
    ASSERT_TRUE(sink);
    const std::string big(300, 'y');
    (*sink)->log(message(big));
    EXPECT_EQ(read(dir / "a.log").size(), format_log_line(message(big)).size());
    (*sink)->log(message("z"));  // the next line starts the file anew
    EXPECT_EQ(read(dir / "a.log"), format_log_line(message("z")));
}

TEST(LogSink, AppendsAcrossRuns) {
    pel_test::TempDir dir;
    std::ofstream(dir / "a.log") << "earlier run\n";
    { (*AppLogSink::open(dir / "a.log", false))->log(message("now")); }
    EXPECT_EQ(read(dir / "a.log"), "earlier run\n" + format_log_line(message("now")));
}

TEST(LogSink, FolderThatCannotBeMadeIsAnError) {
    pel_test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    auto sink = AppLogSink::open(dir / "file" / "logs" / "a.log", false);
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error(), "Not a directory (os error 20)");
}

TEST(LogLine, FormatInUtcWithoutFileAndLine) {
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: a local stamp would show another date
    tzset();
    auto msg = message("text");
    msg.time = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));  // 2023-11-14 22:13:20 UTC
    msg.source = spdlog::source_loc{"file.cpp", 12, "f"};
    EXPECT_EQ(format_log_line(msg), "[2023-11-14][22:13:20][INFO][pel_app_lib] text\n");
    msg.level = spdlog::level::warn;
    EXPECT_EQ(format_log_line(msg), "[2023-11-14][22:13:20][WARN][pel_app_lib] text\n");
    msg.level = spdlog::level::err;
    EXPECT_EQ(format_log_line(msg), "[2023-11-14][22:13:20][ERROR][pel_app_lib] text\n");
}

// Installed as the facade's sink: the loggers' own pattern does not change the line, and debug
// records never arrive.
TEST(LogSink, ThroughTheFacade) {
    pel_test::TempDir dir;
    auto sink = AppLogSink::open(dir / "a.log", false);
    ASSERT_TRUE(sink);
    pel_platform::log::replace_sinks({*sink});
    pel_platform::log::set_level(spdlog::level::info);
    PEL_LOG_DEBUG("pel_shell::test", "hidden");
    PEL_LOG_INFO("pel_shell::test", "shown {}", 1);
    (*sink)->flush();
    const std::string text = read(dir / "a.log");
    pel_platform::log::replace_sinks({});
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("][INFO][pel_shell::test] shown 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(".cpp"), std::string::npos);
}

}  // namespace
}  // namespace pel_shell
