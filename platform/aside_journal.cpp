#include "platform/aside_journal.h"

#include "platform/files.h"
#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <unordered_set>
#include <cstdio>
#include <optional>
#include <utility>

namespace pel_platform {
namespace {

Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(files::os_error_text(errno));
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::string record_line(const AsideEntry& entry) {
    return "aside " + encode_journal_bytes(entry.folder.native()) + " " + encode_journal_bytes(entry.name) + " " +
           encode_journal_bytes(entry.aside) + "\n";
}

std::string done_line(const AsideEntry& entry) {
    return "done " + encode_journal_bytes(entry.folder.native()) + " " + encode_journal_bytes(entry.aside) + "\n";
}

std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at <= line.size()) {
        const size_t stop = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, stop - at));
        at = stop + 1;
    }
    return fields;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string encode_journal_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && c != '%') {
            out.push_back(ch);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", unsigned(c));
            out += code;
        }
    }
    return out;
}

std::optional<std::string> decode_journal_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
        if (c != '%') {
            out.push_back(text[i]);
            continue;
        }
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

namespace {

// The journal's lock file, opened; -1 with errno set when it cannot be.
int open_lock(const std::filesystem::path& file) {
    return ::open((file.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

Expected<AsideJournal> AsideJournal::open(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return unexpected(files::os_error_text(ec.value()));
    // Shared with the other jobs and processes that delete; a replay, which takes it alone, is brief.
    const int lock = open_lock(file);
    if (lock < 0 || ::flock(lock, LOCK_SH) != 0) {
        const int error = errno;
        if (lock >= 0) ::close(lock);
        return unexpected("lock: " + files::os_error_text(error));
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        ::close(lock);
        return unexpected(files::os_error_text(error));
    }
    return AsideJournal(fd, lock, file);
}

AsideJournal::AsideJournal(AsideJournal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lock_fd_(std::exchange(other.lock_fd_, -1)), file_(std::move(other.file_)) {}

AsideJournal& AsideJournal::operator=(AsideJournal&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        if (lock_fd_ >= 0) ::close(lock_fd_);
        fd_ = std::exchange(other.fd_, -1);
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

AsideJournal::~AsideJournal() {
    if (fd_ >= 0) ::close(fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status AsideJournal::record(std::span<const AsideEntry> entries) {
    std::string lines;
    for (const AsideEntry& entry : entries) lines += record_line(entry);
    if (auto written = write_all(fd_, lines); !written) return written;
    if (::fdatasync(fd_) != 0) return unexpected(files::os_error_text(errno));
    return {};
}

void AsideJournal::done(const AsideEntry& entry) { (void)write_all(fd_, done_line(entry)); }

Expected<std::vector<AsideEntry>> pending_aside_entries(const std::filesystem::path& file) {
    auto bytes = files::read_file_bounded(file, uint64_t(1) << 30);
    if (!bytes) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::vector<AsideEntry>{};
        return unexpected(std::move(bytes).error());
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::vector<AsideEntry> pending;
    std::unordered_set<std::string> done;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // torn by a kill: its move was never made
        const std::vector<std::string_view> fields = split_spaces(text.substr(at, end - at));
        at = end + 1;
        if (fields.size() == 4 && fields[0] == "aside") {
            auto folder = decode_journal_bytes(fields[1]);
            auto name = decode_journal_bytes(fields[2]);
            auto aside = decode_journal_bytes(fields[3]);
            if (folder && name && aside && !name->empty() && !aside->empty())
                pending.push_back({std::filesystem::path(std::move(*folder)), std::move(*name), std::move(*aside)});
        } else if (fields.size() == 3 && fields[0] == "done") {
            const auto folder = decode_journal_bytes(fields[1]);
            const auto aside = decode_journal_bytes(fields[2]);
            if (folder && aside) done.insert(*folder + '\0' + *aside);
        }
    }
    // Aside names are unique to their move: a done line ends the entry of its folder and name.
    std::erase_if(pending, [&](const AsideEntry& e) { return done.contains(e.folder.native() + '\0' + e.aside); });
    return pending;
}

namespace {

Status rewrite(const std::filesystem::path& file, const std::vector<AsideEntry>& entries) {
    std::string text;
    for (const AsideEntry& entry : entries) text += record_line(entry);
    return files::replace_file(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

namespace {
Expected<AsideReplay> replay_unlocked(const std::filesystem::path& file);
}  // namespace

Status compact_aside_journal(const std::filesystem::path& file) {
    auto pending = pending_aside_entries(file);
    if (!pending) return unexpected(std::move(pending).error());
    return rewrite(file, *pending);
}

Expected<AsideReplay> replay_aside_journal(const std::filesystem::path& file) {
    AsideReplay replay;
    // A process whose delete is still under way (held in a volume's request while it ends, say)
    // holds the lock: its file in hand may move after any look taken here.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        const int lock = open_lock(file);
        if (lock < 0) return unexpected("lock: " + files::os_error_text(errno));
        const struct Closed {
            int fd;
            ~Closed() { ::close(fd); }
        } closed{lock};
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return unexpected("lock: " + files::os_error_text(errno));
            replay.in_use = true;
            return replay;
        }
        return replay_unlocked(file);
    }
    return replay;
}

namespace {

Expected<AsideReplay> replay_unlocked(const std::filesystem::path& file) {
    auto pending = pending_aside_entries(file);
    if (!pending) return unexpected(std::move(pending).error());
    AsideReplay replay;
    if (pending->empty()) return replay;
    std::vector<AsideEntry> still;
    for (AsideEntry& entry : *pending) {
        const auto leave = [&](std::string why) {
            still.push_back(entry);
            replay.left.push_back({std::move(entry), std::move(why)});
        };
        auto folder = FolderHandle::open(entry.folder);
        if (!folder) {
            leave("its folder cannot be opened: " + files::os_error_text(folder.error()));
            continue;
        }
        const auto aside = folder->stat_entry(entry.aside, false);
        if (!aside) {
            if (aside.error() != ENOENT) {
                leave("its aside name cannot be read: " + files::os_error_text(aside.error()));
                continue;
            }
            // Gone: removed, put back already, or never moved.
            if (folder->stat_entry(entry.name, false)) replay.at_own_name.push_back(std::move(entry));
            continue;
        }
        const auto own = folder->stat_entry(entry.name, false);
        if (own) {
            leave("its own name is taken by another file");
            continue;
        }
        if (own.error() != ENOENT) {
            leave("its own name cannot be read: " + files::os_error_text(own.error()));
            continue;
        }
        const auto moved = folder->rename_noreplace(entry.aside, entry.name);
        if (!moved) {
            leave(moved.error() == EEXIST ? std::string("its own name is taken by another file")
                                          : "the rename failed: " + files::os_error_text(moved.error()));
            continue;
        }
        replay.put_back.push_back(std::move(entry));
    }
    if (auto written = rewrite(file, still); !written) return unexpected(std::move(written).error());
    return replay;
}

}  // namespace

}  // namespace pel_platform
