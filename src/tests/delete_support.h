// What the deletion tests share: a temporary home for the whole test process, so that the trash
// is the test's own and every folder a test makes lies on the trash's volume (registered below as
// a global environment of every test file that includes this, set before any test runs), and
// the records a scan would have sent for files as they are now.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/files.h"
#include "platform/system_calls.h"
#include <sys/stat.h>
#include "platform/log.h"
#include "src/commands/delete_marked.h"
#include "src/commands/wire_format.h"
#include "src/tests/engine_support.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace pel_app_lib::delete_test {

namespace fs = std::filesystem;

// ---- The process's temporary home ---------------------------------------------------------------

class TrashHome : public ::testing::Environment {
public:
    void SetUp() override {
        tree_ = std::make_unique<pel_test::TempDir>("pel_delete_");
        home_ = tree_->path() / "home";
        data_ = home_ / ".local" / "share";
        fs::create_directories(data_);
        fs::create_directories(tree_->path() / "tmp");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
        // Every TempDir of the tests lies in the tree from here on.
        ::setenv("TMPDIR", (tree_->path() / "tmp").c_str(), 1);
    }
    void TearDown() override { tree_.reset(); }

    static const fs::path& home() { return home_; }
    static fs::path trash_files() { return data_ / "Trash" / "files"; }
    static fs::path trash_info() { return data_ / "Trash" / "info"; }

private:
    std::unique_ptr<pel_test::TempDir> tree_;
    static inline fs::path home_;
    static inline fs::path data_;
};

[[maybe_unused]] inline ::testing::Environment* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome);

}  // namespace pel_app_lib::delete_test

namespace pel_app_lib {
// A report as a test failure shows it.
inline void PrintTo(const DeleteReport& r, std::ostream* os) {
    const auto list = [&](const char* what, const std::vector<std::string>& paths) {
        *os << what << ":";
        for (const std::string& p : paths) *os << " " << p;
        *os << "; ";
    };
    list("deleted", r.deleted);
    list("permanent", r.permanent);
    list("missing", r.missing);
    *os << "failed:";
    for (const DeleteFailure& f : r.failed) *os << " " << f.path << " [" << f.code << "] " << f.reason;
}
}  // namespace pel_app_lib

namespace pel_app_lib::delete_test {

// ---- Helpers ------------------------------------------------------------------------------------

struct TestApp : AppHandle {
    pel_app_test::RecordingSink sink;
    EventSink& events() override { return sink; }
    pel_platform::Expected<fs::path> app_cache_dir() override { return TrashHome::home() / ".cache"; }
};

// Every log line of level `least` (warning by default) and above while it lives, unbounded.
class LogLines {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string message;
        bool operator==(const Line&) const = default;
    };

    explicit LogLines(spdlog::level::level_enum least = spdlog::level::warn) : sink_(std::make_shared<Sink>(least)) {
        pel_platform::log::add_sink(sink_);
    }
    ~LogLines() { pel_platform::log::remove_sink(sink_); }

    std::vector<Line> lines() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->lines;
    }
    std::vector<std::string> messages(spdlog::level::level_enum level) const {
        std::vector<std::string> out;
        for (const Line& line : lines())
            if (line.level == level) out.push_back(line.message);
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        explicit Sink(spdlog::level::level_enum l) : least(l) {}
        const spdlog::level::level_enum least;
        std::mutex lines_mutex;
        std::vector<Line> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            if (msg.level < least) return;
            std::lock_guard lock(lines_mutex);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

inline void make_file(const fs::path& path, std::string_view content) {
    ASSERT_TRUE(pel_test::make_file(path, content)) << path;
}

// The record a scan sends for the file as it is now.
inline PhotoRecord record_of(const fs::path& path) {
    PhotoRecord record;
    record.path = path.native();
    if (const auto st = pel_platform::files::stat_path(path, true)) {
        record.size = st->size;
        record.mtime = mtime_ms_from_filetime(st->filetime);
        record.seen = *st;
    }
    return record;
}

inline void send(SentPaths& sent, const std::vector<fs::path>& paths) {
    std::vector<PhotoRecord> records;
    for (const fs::path& p : paths) records.push_back(record_of(p));
    sent.add(records);
}

// Each list of paths sent as one group, in its order.
inline void send_groups(SentPaths& sent, const std::vector<std::vector<fs::path>>& groups) {
    std::vector<PhotoGroup> sent_groups;
    for (const auto& paths : groups) {
        PhotoGroup& group = sent_groups.emplace_back();
        group.id = fmt::format("g{}", sent_groups.size() - 1);
        for (const fs::path& p : paths) group.files.push_back(record_of(p));
    }
    sent.add(sent_groups);
}

inline std::vector<std::string> texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.native());
    return out;
}

// The names in a folder, sorted; none where it cannot be read.
inline std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// The listing but a volume's Trash at its top (the Trash road finds it, and makes it where
// missing, before a file moves).
inline std::vector<std::string> listing_but_trash(const fs::path& folder) {
    std::vector<std::string> names = listing(folder);
    std::erase_if(names, [](const std::string& n) { return n.starts_with(".Trash"); });
    return names;
}

inline bool exists_entry(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

inline size_t trash_count() {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(TrashHome::trash_files(), ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The Trash keeps a file under a name of the deletion's own: its entry is found by the Path= of
// its info file, the file's own path with its folder made canonical.
struct TrashedFile {
    fs::path file;
    std::string info;
};

inline std::optional<TrashedFile> trashed(const fs::path& own) {
    std::error_code ec;
    const fs::path folder = fs::canonical(own.parent_path(), ec);
    const std::string wanted = ((ec ? own.parent_path() : folder) / own.filename()).native();
    // Path= of each info file read once: a test of many files looks for each of them.
    static std::map<std::string, std::string> read;  // info file -> its Path=
    static std::map<std::string, TrashedFile> by_path;
    const auto hex = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10; };
    const auto found = [&]() -> std::optional<TrashedFile> {
        const auto at = by_path.find(wanted);
        if (at == by_path.end() || !fs::exists(fs::symlink_status(at->second.file))) return std::nullopt;
        return at->second;
    };
    if (auto hit = found()) return hit;
    for (fs::directory_iterator it(TrashHome::trash_info(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string info = pel_test::read_text(it->path());
        if (read.contains(it->path().native()) && read[it->path().native()] == info) continue;
        read[it->path().native()] = info;
        const size_t at = info.find("\nPath=");
        if (at == std::string::npos) continue;
        std::string path;
        for (size_t i = at + 6; i < info.size() && info[i] != '\n'; ++i) {
            if (info[i] == '%' && i + 2 < info.size()) {
                path.push_back(static_cast<char>(hex(info[i + 1]) * 16 + hex(info[i + 2])));
                i += 2;
            } else {
                path.push_back(info[i]);
            }
        }
        by_path[path] = TrashedFile{TrashHome::trash_files() / it->path().stem(), info};
    }
    return found();
}

// An entry as a deletion records it, identified by the folder and by the file now under `at` in
// it (its own name or its aside name).
inline pel_platform::AsideEntry recorded_entry(const fs::path& folder, std::string name, std::string aside,
                                               const std::string& at) {
    struct stat folder_st {}, st {};
    EXPECT_EQ(::stat(folder.c_str(), &folder_st), 0) << folder;
    (void)::lstat((folder / at).c_str(), &st);
    const int folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    auto volume = std::make_shared<const pel_platform::AsideVolume>(
        pel_platform::MountSources::host().identify(folder_fd, folder_st));
    if (folder_fd >= 0) ::close(folder_fd);
    return {folder.native(), std::move(name), std::move(aside), std::move(volume), pel_platform::aside_file_of(st)};
}

// The system calls of the way out, each seen first by the test's hook where it has one: a hook
// answers the call itself (a value; -1 with errno set for an error), or none to let the host's
// call run.
struct TestCalls : pel_platform::SystemCalls {
    std::function<std::optional<int>(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)> rename;
    std::function<std::optional<int>(int from_dir, const char* from, int to_dir, const char* to)> link;
    std::function<std::optional<int>(int dir, const char* name)> unlink;

    int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) const override {
        if (rename)
            if (const auto answer = rename(from_dir, from, to_dir, to, flags)) return *answer;
        return SystemCalls::renameat2(from_dir, from, to_dir, to, flags);
    }
    int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) const override {
        if (link)
            if (const auto answer = link(from_dir, from, to_dir, to)) return *answer;
        return SystemCalls::linkat(from_dir, from, to_dir, to, flags);
    }
    int unlinkat(int dir, const char* name, int flags) const override {
        if (unlink)
            if (const auto answer = unlink(dir, name)) return *answer;
        return SystemCalls::unlinkat(dir, name, flags);
    }
};

// A call's answer of error `error`.
inline int call_error(int error) {
    errno = error;
    return -1;
}

// The folder a descriptor holds.
inline fs::path held_folder(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
}

// Whether a descriptor holds the files/ of a Trash (the home one, or a volume's).
inline bool is_trash_files(int fd) {
    const fs::path folder = held_folder(fd);
    if (folder.filename() != "files") return false;
    const fs::path trash = folder.parent_path();
    return trash.filename() == "Trash" || trash.filename().native().starts_with(".Trash") ||
           trash.parent_path().filename() == ".Trash";
}

// The host's calls but the move into a Trash, refused with `error`.
inline std::shared_ptr<TestCalls> trash_refusing(int error) {
    auto calls = std::make_shared<TestCalls>();
    calls->rename = [error](int, const char*, int to_dir, const char*, unsigned) -> std::optional<int> {
        if (is_trash_files(to_dir)) return call_error(error);
        return std::nullopt;
    };
    return calls;
}

// The host's calls but the removal of an aside name, refused with `error`.
inline std::shared_ptr<TestCalls> aside_removal_refusing(int error) {
    auto calls = std::make_shared<TestCalls>();
    calls->unlink = [error](int, const char* name) -> std::optional<int> {
        if (std::string_view(name).starts_with(".pelisto-aside-")) return call_error(error);
        return std::nullopt;
    };
    return calls;
}

// A mount table with the root and a network share at `share`.
inline std::string table_with_share(const fs::path& share) {
    return "1 0 0:1 / / rw - ext4 /dev/vda rw\n2 1 0:2 / " + share.native() + " rw - nfs4 srv:/photos rw\n";
}

inline DeleteSystem system_with_share(const fs::path& share) {
    DeleteSystem system;
    system.mount_table_text = [table = table_with_share(share)] { return table; };
    return system;
}

}  // namespace pel_app_lib::delete_test
