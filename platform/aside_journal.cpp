#include "platform/aside_journal.h"

#include "platform/aside_name.h"

#include "platform/files.h"
#include "platform/volume_kinds.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace pel_platform {
namespace {

Status write_all(int fd, std::string_view text) {
    if (const int error = files::write_all(fd, text); error != 0) return unexpected(files::os_error_text(error));
    return {};
}

// The mark that ends every whole line: a line cut short lacks it.
constexpr std::string_view kLineEnd = " .\n";

std::string volume_fields(const AsideVolume& v) {
    return encode_journal_bytes(v.source) + " " + encode_journal_bytes(v.type) + " " + std::to_string(v.device) +
           " " + std::to_string(v.folder_inode) + " " + (v.stable ? "1" : "0");
}

void add_record_line(const AsideEntry& e, std::string& out) {
    out += "A ";
    out += encode_journal_bytes(e.folder);
    out += ' ';
    out += encode_journal_bytes(e.name);
    out += ' ';
    out += encode_journal_bytes(e.aside);
    out += ' ';
    out += e.volume ? volume_fields(*e.volume) : volume_fields(AsideVolume{"?", "?", 0, 0, false});
    out += ' ';
    out += std::to_string(e.file.size);
    out += ' ';
    out += std::to_string(e.file.mtime_ns);
    out += ' ';
    out += std::to_string(e.file.inode);
    out += kLineEnd;
}

void add_state_line(char tag, const AsideEntry& e, std::string& out) {
    out.push_back(tag);
    out.push_back(' ');
    out += encode_journal_bytes(e.folder);
    out += ' ';
    out += encode_journal_bytes(e.aside);
    // "T FOLDER ASIDE TRASH NAME": the Trash road's place.
    if (tag == 'T' && e.trash) {
        out += ' ';
        out += encode_journal_bytes(e.trash->trash);
        out += ' ';
        out += encode_journal_bytes(e.trash->name);
    }
    out += kLineEnd;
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

template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The lock file's whole range, for reading or alone; F_OFD locks belong to one open, and a
// failed upgrade keeps the lock held before.
int lock_range(int fd, short type, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// The journal's lock file, opened; -1 with errno set when it cannot be.
int open_lock(const std::filesystem::path& file) {
    return ::open((file.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int open_append(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

Status rewrite_file(const std::filesystem::path& file, std::span<const JournalEntry> entries) {
    std::string text;
    for (const JournalEntry& e : entries) {
        if (e.state == AsideState::Done) continue;
        add_record_line(e.entry, text);
        if (e.state == AsideState::Trashing) add_state_line('T', e.entry, text);
    }
    return files::replace_file(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool is_own_aside_name(std::string_view name) {
    return is_single_name(name) && is_aside_name_form(name);
}

AsideFile aside_file_of(const struct stat& st) {
    return {uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, uint64_t(st.st_ino)};
}

MountSources::MountSources(std::string_view mountinfo) {
    for (MountEntry& mount : parse_mountinfo(mountinfo))
        if (mount.device != 0) mounts_.push_back({mount.device, std::move(mount.source), std::move(mount.fs_type)});
}

MountSources MountSources::host() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return MountSources(text.str());
}

AsideVolume MountSources::identify(const struct stat& folder) const {
    AsideVolume volume{"?", "?", uint64_t(folder.st_dev), uint64_t(folder.st_ino), true};
    // The last mount of the device: a later one over it hides the earlier.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        if (it->device != volume.device) continue;
        volume.source = it->source;
        volume.type = it->type;
        break;
    }
    volume.stable = volume.type != "?" && !fs_type_renumbers_inodes(volume.type);
    return volume;
}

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

Expected<AsideJournal> AsideJournal::open(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return unexpected(files::os_error_text(ec.value()));
    // Shared with the other opens; a replay, which takes it alone, is bounded per entry.
    const int lock = open_lock(file);
    if (lock < 0 || lock_range(lock, F_RDLCK, true) != 0) {
        const int error = errno;
        if (lock >= 0) ::close(lock);
        return unexpected("lock: " + files::os_error_text(error));
    }
    const int fd = open_append(file);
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

Status AsideJournal::record(std::span<const AsideEntry* const> entries) {
    // A fresh line first: whatever an earlier write left torn stays a line of its own. Written in
    // pieces of whole lines, flushed once.
    constexpr size_t kPiece = 64 * 1024;
    std::string lines = "\n";
    lines.reserve(kPiece + 4096);
    for (const AsideEntry* entry : entries) {
        add_record_line(*entry, lines);
        if (lines.size() < kPiece) continue;
        if (auto written = write_all(fd_, lines); !written) return written;
        lines.clear();
    }
    if (auto written = write_all(fd_, lines); !written) return written;
    if (::fdatasync(fd_) != 0) return unexpected(files::os_error_text(errno));
    return {};
}

Status AsideJournal::record(std::span<const AsideEntry> entries) {
    std::vector<const AsideEntry*> each;
    each.reserve(entries.size());
    for (const AsideEntry& entry : entries) each.push_back(&entry);
    return record(std::span<const AsideEntry* const>(each));
}

void AsideJournal::append(const std::string& lines) { (void)write_all(fd_, lines); }

void AsideJournal::trashing(const AsideEntry& entry) {
    std::string line = "\n";
    add_state_line('T', entry, line);
    append(line);
}

void AsideJournal::done(const AsideEntry& entry) {
    std::string line = "\n";
    add_state_line('D', entry, line);
    append(line);
}

Expected<bool> AsideJournal::compact() {
    if (lock_range(lock_fd_, F_WRLCK, false) != 0) {
        if (errno == EAGAIN || errno == EACCES) return false;
        return unexpected("lock: " + files::os_error_text(errno));
    }
    const struct Shared {
        int fd;
        ~Shared() { (void)lock_range(fd, F_RDLCK, true); }
    } shared{lock_fd_};
    auto entries = read_aside_journal(file_);
    if (!entries) return unexpected(std::move(entries).error());
    if (auto written = rewrite_file(file_, *entries); !written) return unexpected(std::move(written).error());
    // The file replaced: appends go to the new one.
    const int fd = open_append(file_);
    if (fd < 0) return unexpected(files::os_error_text(errno));
    ::close(fd_);
    fd_ = fd;
    return true;
}

Expected<std::vector<JournalEntry>> read_aside_journal(const std::filesystem::path& file) {
    auto bytes = files::read_file_bounded(file, uint64_t(1) << 30);
    if (!bytes) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::vector<JournalEntry>{};
        return unexpected(std::move(bytes).error());
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::vector<JournalEntry> entries;
    std::unordered_map<std::string, size_t> by_key;  // folder NUL aside
    std::map<std::string, std::shared_ptr<const AsideVolume>> volumes;  // one per folder's fields
    const auto key_of = [](std::string_view folder, std::string_view aside) {
        std::string key(folder);
        key.push_back('\0');
        key += aside;
        return key;
    };
    const auto set_state = [&](std::string_view folder_field, std::string_view aside_field, AsideState state) {
        const auto folder = decode_journal_bytes(folder_field);
        const auto aside = decode_journal_bytes(aside_field);
        if (!folder || !aside) return;
        const auto at = by_key.find(key_of(*folder, *aside));
        if (at == by_key.end()) return;
        entries[at->second].state = state;
        // A done entry's place is of no more use: a journal read back whole holds less.
        if (state == AsideState::Done) entries[at->second].entry.trash.reset();
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // A last line without its break was cut short: its move was never made.
        if (end == std::string_view::npos) break;
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const bool whole = line.ends_with(" .");
        const std::vector<std::string_view> fields = split_spaces(whole ? line.substr(0, line.size() - 2) : line);
        if (whole && fields.size() == 12 && fields[0] == "A") {
            auto folder = decode_journal_bytes(fields[1]);
            auto name = decode_journal_bytes(fields[2]);
            auto aside = decode_journal_bytes(fields[3]);
            auto source = decode_journal_bytes(fields[4]);
            auto type = decode_journal_bytes(fields[5]);
            const auto device = number<uint64_t>(fields[6]);
            const auto folder_inode = number<uint64_t>(fields[7]);
            const auto size = number<uint64_t>(fields[9]);
            const auto mtime = number<int64_t>(fields[10]);
            const auto inode = number<uint64_t>(fields[11]);
            if (!folder || !name || !aside || !source || !type || !device || !folder_inode || !size || !mtime ||
                !inode || (fields[8] != "0" && fields[8] != "1"))
                continue;
            auto& volume = volumes[*folder + '\0' + std::string(fields[4]) + ' ' +
                                   std::string(fields[5]) + ' ' + std::string(fields[6]) + ' ' +
                                   std::string(fields[7]) + ' ' + std::string(fields[8])];
            if (!volume)
                volume = std::make_shared<const AsideVolume>(
                    AsideVolume{std::move(*source), std::move(*type), *device, *folder_inode, fields[8] == "1"});
            std::string key = key_of(*folder, *aside);
            if (by_key.contains(key)) continue;  // an aside name is unique to its move
            by_key.emplace(std::move(key), entries.size());
            entries.push_back({AsideEntry{std::move(*folder), std::move(*name), std::move(*aside), volume,
                                          AsideFile{*size, *mtime, *inode}},
                               AsideState::Aside});
        } else if (whole && fields.size() == 3 && fields[0] == "T") {
            set_state(fields[1], fields[2], AsideState::Trashing);
        } else if (whole && fields.size() == 5 && fields[0] == "T") {
            const auto trash = decode_journal_bytes(fields[3]);
            const auto trash_name = decode_journal_bytes(fields[4]);
            const auto folder = decode_journal_bytes(fields[1]);
            const auto aside = decode_journal_bytes(fields[2]);
            if (!trash || !trash_name || !folder || !aside || trash->empty() || (*trash)[0] != '/' ||
                !is_single_name(*trash_name))
                continue;
            const auto found = by_key.find(key_of(*folder, *aside));
            if (found == by_key.end() || entries[found->second].state == AsideState::Done) continue;
            JournalEntry& e = entries[found->second];
            e.state = AsideState::Trashing;
            e.entry.trash = std::make_shared<const TrashPlace>(TrashPlace{std::move(*trash), std::move(*trash_name)});
        } else if (whole && fields.size() == 3 && fields[0] == "D") {
            set_state(fields[1], fields[2], AsideState::Done);
        } else if (!whole && fields.size() == 4 && fields[0] == "aside") {
            // An older form: it identifies nothing, so it is kept and shown, never acted on.
            auto folder = decode_journal_bytes(fields[1]);
            auto name = decode_journal_bytes(fields[2]);
            auto aside = decode_journal_bytes(fields[3]);
            if (!folder || !name || !aside || name->empty() || aside->empty()) continue;
            std::string key = key_of(*folder, *aside);
            if (by_key.contains(key)) continue;
            by_key.emplace(std::move(key), entries.size());
            entries.push_back({AsideEntry{std::move(*folder), std::move(*name), std::move(*aside), nullptr, {}},
                               AsideState::Aside});
        } else if (!whole && fields.size() == 3 && fields[0] == "done") {
            set_state(fields[1], fields[2], AsideState::Done);
        }
    }
    return entries;
}

Expected<std::vector<AsideEntry>> pending_aside_entries(const std::filesystem::path& file) {
    auto entries = read_aside_journal(file);
    if (!entries) return unexpected(std::move(entries).error());
    std::vector<AsideEntry> pending;
    for (JournalEntry& e : *entries)
        if (e.state != AsideState::Done) pending.push_back(std::move(e.entry));
    return pending;
}

Expected<std::optional<HeldJournal>> HeldJournal::take(const std::filesystem::path& file, bool& in_use) {
    in_use = false;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::optional<HeldJournal>{};
    const int lock = open_lock(file);
    if (lock < 0) return unexpected("lock: " + files::os_error_text(errno));
    if (lock_range(lock, F_WRLCK, false) != 0) {
        const int error = errno;
        ::close(lock);
        if (error == EAGAIN || error == EACCES) {
            in_use = true;
            return std::optional<HeldJournal>{};
        }
        return unexpected("lock: " + files::os_error_text(error));
    }
    return std::optional<HeldJournal>(HeldJournal(lock, file));
}

HeldJournal::HeldJournal(HeldJournal&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)), file_(std::move(other.file_)) {}

HeldJournal::~HeldJournal() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status HeldJournal::rewrite(std::span<const JournalEntry> entries) const { return rewrite_file(file_, entries); }

}  // namespace pel_platform
