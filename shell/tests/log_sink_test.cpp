#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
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
    auto sink = AppLogSink::open(file, kNoCopy);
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
    auto sink = AppLogSink::open(dir / "a.log", kNoCopy, 100);
    ASSERT_TRUE(sink);
    const std::string big(300, 'y');
    (*sink)->log(message(big));
    EXPECT_EQ(read(dir / "a.log").size(), format_log_line(message(big)).size());
    const auto z = message("z");  // one record: its line keeps its time
    (*sink)->log(z);  // the next line starts the file anew
    EXPECT_EQ(read(dir / "a.log"), format_log_line(z));
}

TEST(LogSink, AppendsAcrossRuns) {
    pel_test::TempDir dir;
    std::ofstream(dir / "a.log") << "earlier run\n";
    const auto now = message("now");
    { (*AppLogSink::open(dir / "a.log", kNoCopy))->log(now); }
    EXPECT_EQ(read(dir / "a.log"), "earlier run\n" + format_log_line(now));
}

TEST(LogSink, FolderThatCannotBeMadeIsAnError) {
    pel_test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    auto sink = AppLogSink::open(dir / "file" / "logs" / "a.log", kNoCopy);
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

// What the page chooses (a path, an address) reaches the log bounded: no newline or other control
// character of a name forges a line, and a long text is cut, with a mark, at a character's start.
TEST(LogLine, TextEscapedAndCut) {
    const struct {
        std::string text;
        size_t limit;
        std::string logged;
    } cases[] = {
        {"/p/a.jpg", 1024, "/p/a.jpg"},
        {"/p/x\n[2026-01-01][00:00:00][ERROR][pel_app_lib] forged", 1024,
         "/p/x\\n[2026-01-01][00:00:00][ERROR][pel_app_lib] forged"},
        {std::string("a\rb\tc\x1b[31md\x7f\0e", 14), 1024, "a\\rb\\tc\\x1b[31md\\x7f\\x00e"},
        {std::string(2000, 'x'), 1024, std::string(1024, 'x') + "… [cut, 2000 bytes in all]"},
        {"ab\xC3\xA9" "cd", 3, "ab… [cut, 6 bytes in all]"},  // not inside the two-byte character
        {"ab\xC3\xA9" "cd", 4, "ab\xC3\xA9" "… [cut, 6 bytes in all]"},
        {std::string(1024, 'y'), 1024, std::string(1024, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(bounded_log_text(c.text, c.limit), c.logged) << c.text.substr(0, 40);
    const std::string line = format_log_line(message("one\ntwo" + std::string(1'000'000, 'z')));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_LT(line.size(), 1100u);
}

// Two instances on one home: each writes to the file that is at the path, and the size rule
// reads that file's size, not the bytes this sink wrote.
TEST(LogSink, TwoSinksOnOneFileLoseNoLine) {
    pel_test::TempDir dir;
    const auto file = dir / "a.log";
    auto a = AppLogSink::open(file, kNoCopy, 300);
    auto b = AppLogSink::open(file, kNoCopy, 300);
    ASSERT_TRUE(a && b);
    // One record, so that every line carries the same time whenever the second turns.
    const auto record = message("0123456789");
    const std::string line = format_log_line(record);  // 54 bytes: five fit in 300
    for (int i = 0; i < 3; ++i) {
        (*a)->log(record);
        if (i < 2) (*b)->log(record);
    }
    EXPECT_EQ(read(file), line + line + line + line + line);
    // b wrote two of the five lines, but the file's size decides: b begins it anew.
    (*b)->log(record);
    EXPECT_EQ(read(file), line);
    // a still holds the removed file: its line goes to the file that is there now.
    (*a)->log(record);
    EXPECT_EQ(read(file), line + line);
    std::filesystem::remove(file);  // removed by hand: the next line makes it again
    (*a)->log(record);
    EXPECT_EQ(read(file), line);
}

// Installed as the facade's sink: the loggers' own pattern does not change the line, and debug
// records never arrive.
TEST(LogSink, ThroughTheFacade) {
    pel_test::TempDir dir;
    auto sink = AppLogSink::open(dir / "a.log", kNoCopy);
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

// A pipe whose reader reads nothing: its write end is left blocking, as an inherited standard
// output is, and the pipe is filled through a description of the test's own.
class FullPipe {
public:
    explicit FullPipe(int capacity = 0) {
        EXPECT_EQ(::pipe2(fd_, O_CLOEXEC), 0);
        if (capacity) {
            EXPECT_EQ(::fcntl(fd_[1], F_SETPIPE_SZ, capacity), capacity);
        }
        ::fcntl(fd_[0], F_SETFL, O_NONBLOCK);  // the reader's end is the test's alone
        fill();
    }
    ~FullPipe() {
        ::close(fd_[0]);
        ::close(fd_[1]);
    }
    int writer() const { return fd_[1]; }
    void fill() {
        const int own = ::open(("/proc/self/fd/" + std::to_string(fd_[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(own, 0);
        const std::string chunk(4096, 'f');
        for (size_t size : {chunk.size(), size_t{1}})
            while (::write(own, chunk.data(), size) > 0) {}
        ::close(own);
    }
    // Everything in the pipe, which is empty afterwards.
    std::string drain() {
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd_[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
        return all;
    }
    std::string drain_past_filler() {
        std::string all = drain();
        return all.substr(std::min(all.find_first_not_of('f'), all.size()));
    }

private:
    int fd_[2] = {-1, -1};
};

// The record is logged within a few seconds however full the copy's pipe is; a sink that waited
// is let go by reading the pipe, so that the test fails instead of hanging.
void log_without_waiting(AppLogSink& sink, const spdlog::details::log_msg& msg, FullPipe& pipe) {
    auto done = std::async(std::launch::async, [&] { sink.log(msg); });
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ADD_FAILURE() << "logging waited for the reader of standard output";
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pipe.drain();
}

TEST(LogSink, FullOutputDropsLinesAndCountsThem) {
    pel_test::TempDir dir;
    FullPipe pipe;
    auto sink = AppLogSink::open(dir / "a.log", LineCopy{pipe.writer()});
    ASSERT_TRUE(sink);
    std::string all;
    for (const char* text : {"one", "two", "three"}) {
        const auto msg = message(text);
        log_without_waiting(**sink, msg, pipe);
        all += format_log_line(msg);
    }
    EXPECT_EQ(read(dir / "a.log"), all);  // the file keeps every record
    EXPECT_EQ(pipe.drain_past_filler(), "");
    // Room again: the next line goes out after the one that counts what was left out.
    const auto four = message("four");
    (*sink)->log(four);
    const std::string copied = pipe.drain();
    EXPECT_EQ(copied, dropped_lines_note(3, four.time) + format_log_line(four));
    EXPECT_NE(copied.find("[WARN][pel_shell] standard output was full: 3 lines of the log left out here"), std::string::npos)
        << copied;
    (*sink)->log(four);
    EXPECT_EQ(pipe.drain(), format_log_line(four));  // counted once
}

// A line longer than the room left goes out in part; its rest goes before anything else, so
// that no line of the copy is torn or mixed with another.
TEST(LogSink, LineBegunIsFinishedFirst) {
    pel_test::TempDir dir;
    FullPipe pipe(4096);
    auto sink = AppLogSink::open(dir / "a.log", LineCopy{pipe.writer()});
    ASSERT_TRUE(sink);
    pipe.drain();  // one page of room
    const std::string controls(1024, '\x01');  // four times as long, escaped
    const auto big = message(controls);
    const auto small = message("small");
    const std::string big_line = format_log_line(big);
    ASSERT_GT(big_line.size(), 4096u);
    log_without_waiting(**sink, big, pipe);
    std::string copied = pipe.drain();
    EXPECT_EQ(copied, big_line.substr(0, copied.size()));
    EXPECT_LT(copied.size(), big_line.size());
    pipe.fill();
    log_without_waiting(**sink, small, pipe);  // the rest still has no room: this line is dropped
    pipe.drain();
    (*sink)->log(small);
    copied += pipe.drain();
    EXPECT_EQ(copied, big_line + dropped_lines_note(1, small.time) + format_log_line(small));
}

}  // namespace
}  // namespace pel_shell
