#include "platform/aside_journal.h"

#include "platform/aside_name.h"

#include "platform/files.h"
#include "platform/descriptor.h"
#include "platform/volume_kinds.h"

#include "platform/utf8.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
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
// The field of a record line that holds the file system's identity.
constexpr std::string_view kFsIdKey = "fs=";

std::string volume_fields(const AsideVolume& v) {
    return encode_journal_bytes(v.source) + " " + encode_journal_bytes(v.type) + " " + std::to_string(v.device) +
           " " + std::to_string(v.folder_inode) + " " + (v.stable ? "1" : "0");
}

// An entry read from a line of the oldest form (folder and names alone) is written back in it: it
// has nothing else to tell, and a volume made up for it would say it is away.
bool of_oldest_form(const AsideEntry& e) { return !e.volume && e.file == AsideFile{}; }

void add_record_line(const AsideEntry& e, std::string& out) {
    if (of_oldest_form(e)) {
        out += "aside ";
        out += encode_journal_bytes(e.folder);
        out += ' ';
        out += encode_journal_bytes(e.name);
        out += ' ';
        out += encode_journal_bytes(e.aside);
        out += '\n';
        return;
    }
    out += "A ";
    out += encode_journal_bytes(e.folder);
    out += ' ';
    out += encode_journal_bytes(e.name);
    out += ' ';
    out += encode_journal_bytes(e.aside);
    out += ' ';
    out += e.volume ? volume_fields(*e.volume) : volume_fields(AsideVolume{"?", "?", 0, 0, false, {}});
    out += ' ';
    out += std::to_string(e.file.size);
    out += ' ';
    out += std::to_string(e.file.mtime_ns);
    out += ' ';
    out += std::to_string(e.file.inode);
    if (e.volume && !e.volume->fs_id.empty()) {
        out += ' ';
        out += kFsIdKey;
        out += encode_journal_bytes(e.volume->fs_id);
    }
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

// One line of the journal, read.
struct Line {
    enum Kind { Foreign, Record, Trashing, Done } kind = Foreign;
    std::string folder, aside;  // decoded
    AsideEntry entry;           // of a record; its volume not yet shared
    std::optional<AsideVolume> volume;
    std::string volume_key;  // the volume's fields as written, to share one volume per folder
    std::shared_ptr<const TrashPlace> trash;  // of a Trash road's line that names its place
};

// `line` without its break.
Line read_line(std::string_view line) {
    Line out;
    if (line.empty()) return out;
    const bool whole = line.ends_with(" .");
    const std::vector<std::string_view> fields = split_spaces(whole ? line.substr(0, line.size() - 2) : line);
    if (whole && fields.size() >= 12 && fields[0] == "A") {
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
            return out;
        // Then fields of their own key, "key=value": a later form's that this one does not know
        // are read past.
        std::string fs_id;
        for (size_t i = 12; i < fields.size(); ++i) {
            const std::string_view field = fields[i];
            const size_t equals = field.find('=');
            if (equals == 0 || equals == std::string_view::npos || !decode_journal_bytes(field.substr(equals + 1)))
                return out;
            if (field.starts_with(kFsIdKey)) fs_id = *decode_journal_bytes(field.substr(kFsIdKey.size()));
        }
        out.volume_key = std::string(fields[4]) + ' ' + std::string(fields[5]) + ' ' + std::string(fields[6]) + ' ' +
                         std::string(fields[7]) + ' ' + std::string(fields[8]) + ' ' + fs_id;
        out.volume = AsideVolume{std::move(*source), std::move(*type), *device, *folder_inode, fields[8] == "1",
                                 std::move(fs_id)};
        out.kind = Line::Record;
        out.folder = *folder;
        out.aside = *aside;
        out.entry = AsideEntry{std::move(*folder), std::move(*name), std::move(*aside), nullptr,
                               AsideFile{*size, *mtime, *inode}};
    } else if (whole && fields.size() == 3 && (fields[0] == "T" || fields[0] == "D")) {
        auto folder = decode_journal_bytes(fields[1]);
        auto aside = decode_journal_bytes(fields[2]);
        if (!folder || !aside) return out;
        out.kind = fields[0] == "T" ? Line::Trashing : Line::Done;
        out.folder = std::move(*folder);
        out.aside = std::move(*aside);
    } else if (whole && fields.size() == 5 && fields[0] == "T") {
        // "T FOLDER ASIDE TRASH NAME": on its way into the Trash at TRASH, files/NAME.
        auto folder = decode_journal_bytes(fields[1]);
        auto aside = decode_journal_bytes(fields[2]);
        auto trash = decode_journal_bytes(fields[3]);
        auto name = decode_journal_bytes(fields[4]);
        if (!folder || !aside || !trash || !name || trash->empty() || (*trash)[0] != '/' || !is_single_name(*name))
            return out;
        out.kind = Line::Trashing;
        out.folder = std::move(*folder);
        out.aside = std::move(*aside);
        out.trash = std::make_shared<const TrashPlace>(TrashPlace{std::move(*trash), std::move(*name)});
    } else if (!whole && fields.size() == 4 && fields[0] == "aside") {
        // The oldest form: it identifies nothing, so it is kept and shown, never acted on.
        auto folder = decode_journal_bytes(fields[1]);
        auto name = decode_journal_bytes(fields[2]);
        auto aside = decode_journal_bytes(fields[3]);
        if (!folder || !name || !aside || name->empty() || aside->empty()) return out;
        out.kind = Line::Record;
        out.folder = *folder;
        out.aside = *aside;
        out.entry = AsideEntry{std::move(*folder), std::move(*name), std::move(*aside), nullptr, {}};
    } else if (!whole && fields.size() == 3 && fields[0] == "done") {
        auto folder = decode_journal_bytes(fields[1]);
        auto aside = decode_journal_bytes(fields[2]);
        if (!folder || !aside) return out;
        out.kind = Line::Done;
        out.folder = std::move(*folder);
        out.aside = std::move(*aside);
    }
    return out;
}

// Calls `each` with every line of the open file that ends with its break, a piece at a time; a
// last line without one was cut short, and its move never made.
template <class Each>
Status each_line(int fd, Each each) {
    constexpr size_t kPiece = 64 * 1024;
    std::string carry;
    std::vector<char> piece(kPiece);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unexpected(files::os_error_text(errno));
        if (n == 0) return {};
        std::string_view text(piece.data(), size_t(n));
        for (;;) {
            const size_t end = text.find('\n');
            if (end == std::string_view::npos) {
                carry += text;
                break;
            }
            if (carry.empty()) {
                each(text.substr(0, end));
            } else {
                carry += text.substr(0, end);
                each(std::string_view(carry));
                carry.clear();
            }
            text.remove_prefix(end + 1);
        }
    }
}

// ---- The journal's files, checked ----------------------------------------------------------------

std::string shown(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// The journal's folder, held, where it is the user's and nobody else can write in it: another
// user could swap the journal or its lock in it for files of theirs.
Expected<int> open_checked_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unexpected(shown(folder) + ": " + files::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return unexpected(shown(folder) + ": " + files::os_error_text(error));
    }
    std::string why;
    if (st.st_uid != ::geteuid())
        why = "the folder " + shown(folder) + " belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "the folder " + shown(folder) + " can be written by other users (chmod go-w fixes it)";
    if (!why.empty()) {
        ::close(fd);
        return unexpected(std::move(why));
    }
    return fd;
}

// A file of the journal in its checked folder, opened without following a link; refused where it is
// not a regular file of the user's that only they can write.
Expected<int> open_checked_file(int folder_fd, const std::filesystem::path& path, int flags) {
    const std::string name = path.filename().native();
    const int fd = ::openat(folder_fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return unexpected(shown(path) + " is a link, not a file of the program's");
        return unexpected(shown(path) + ": " + files::os_error_text(errno));
    }
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = shown(path) + ": " + files::os_error_text(errno);
    else if (!S_ISREG(st.st_mode))
        why = shown(path) + " is not a regular file";
    else if (st.st_uid != ::geteuid())
        why = shown(path) + " belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = shown(path) + " can be written by other users (chmod go-w fixes it)";
    if (!why.empty()) {
        ::close(fd);
        return unexpected(std::move(why));
    }
    return fd;
}

std::filesystem::path lock_path(const std::filesystem::path& file) { return file.native() + ".lock"; }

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

// The journals this process holds alone (a replay), by their lock file's device and inode: an
// open of this process waits for them, as they end by their own bounds.
std::mutex held_mutex;
std::multiset<std::pair<uint64_t, uint64_t>> held_here;

bool held_by_this_process(int lock_fd) {
    struct stat st {};
    if (::fstat(lock_fd, &st) != 0) return false;
    const std::lock_guard lock(held_mutex);
    return held_here.contains({uint64_t(st.st_dev), uint64_t(st.st_ino)});
}

// Who holds the lock against `type`, where the kernel tells it (it names no process for the lock
// of an open, as ours are).
std::string holder_of(int lock_fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    if (::fcntl(lock_fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK && range.l_pid > 0)
        return "by process " + std::to_string(range.l_pid);
    return "by another process";
}

// Takes the lock of `type` on the open lock file, waiting at most `wait` for another process.
Status take_lock(int lock_fd, const std::filesystem::path& lock_file, short type, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (lock_range(lock_fd, type, false) == 0) return {};
        if (errno != EAGAIN && errno != EACCES) return unexpected("lock " + shown(lock_file) + ": " + files::os_error_text(errno));
        if (std::chrono::steady_clock::now() >= until && !held_by_this_process(lock_fd))
            return unexpected(fmt::format("the lock {} is held {} for more than {:.1f} s", shown(lock_file),
                                          holder_of(lock_fd, type), double(wait.count()) / 1000.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Status write_entries(const std::filesystem::path& file, std::span<const JournalEntry> entries) {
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
    return MountSources(read_host_mountinfo());
}

namespace {

// The file systems whose statfs id is made from their UUID alone (with the subvolume, on btrfs):
// it outlives the device they come back through. Others make it from the device number.
bool fsid_from_uuid(std::string_view type) {
    return type == "ext2" || type == "ext3" || type == "ext4" || type == "btrfs";
}

std::optional<std::string> fsid_of(int fd) {
    struct statfs sf {};
    if (::fstatfs(fd, &sf) != 0) return std::nullopt;
    int words[2];
    static_assert(sizeof words == sizeof sf.f_fsid);
    std::memcpy(words, &sf.f_fsid, sizeof words);
    if (words[0] == 0 && words[1] == 0) return std::nullopt;
    return fmt::format("fsid:{:08x}{:08x}", unsigned(words[0]), unsigned(words[1]));
}

// The UUID the kernel keeps for the file system (the ones of block devices that have one).
std::optional<std::string> uuid_of(int fd) {
#ifdef FS_IOC_GETFSUUID
    // An ioctl needs an open for reading, not a path's.
    const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return std::nullopt;
    struct fsuuid2 uuid {};
    const int got = ::ioctl(readable, FS_IOC_GETFSUUID, &uuid);
    ::close(readable);
    if (got != 0 || uuid.len == 0 || uuid.len > sizeof uuid.uuid) return std::nullopt;
    std::string out = "uuid:";
    for (size_t i = 0; i < uuid.len; ++i) out += fmt::format("{:02x}", unsigned(uuid.uuid[i]));
    return out;
#else
    (void)fd;
    return std::nullopt;
#endif
}

// The link of /dev/disk/by-uuid that leads to the block device `device`, where the system keeps
// those links.
std::optional<std::string> by_uuid_of(uint64_t device) {
    const std::filesystem::path links = "/dev/disk/by-uuid";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(links, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && uint64_t(st.st_rdev) == device)
            return "by-uuid:" + it->path().filename().native();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> file_system_id_of_kind(std::string_view kind, int folder_fd, const struct stat& st,
                                                  std::string_view type) {
    if (kind == "fsid") return fsid_from_uuid(type) ? fsid_of(folder_fd) : std::nullopt;
    if (kind == "uuid") return uuid_of(folder_fd);
    if (kind == "by-uuid") return by_uuid_of(uint64_t(st.st_dev));
    return std::nullopt;
}

AsideVolume MountSources::identify(int folder_fd, const struct stat& folder) const {
    AsideVolume volume{"?", "?", uint64_t(folder.st_dev), uint64_t(folder.st_ino), true, {}};
    // The last mount of the device: a later one over it hides the earlier.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        if (it->device != volume.device) continue;
        volume.source = it->source;
        volume.type = it->type;
        break;
    }
    volume.stable = volume.type != "?" && !fs_type_renumbers_inodes(volume.type);
    // A volume of a block device is that file system wherever it is attached; a share or a FUSE
    // volume has nothing but its source.
    std::optional<std::string> id;
    if (fsid_from_uuid(volume.type)) id = fsid_of(folder_fd);
    if (!id && volume.source.starts_with("/dev/")) id = uuid_of(folder_fd);
    if (!id && volume.source.starts_with("/dev/")) id = by_uuid_of(volume.device);
    if (id) volume.fs_id = std::move(*id);
    return volume;
}

bool MountSources::same_volume(const AsideVolume& recorded, const AsideVolume& now, int folder_fd,
                               const struct stat& folder) {
    if (recorded.fs_id.empty()) return now.source == recorded.source && now.type == recorded.type;
    const std::string_view kind = std::string_view(recorded.fs_id).substr(0, recorded.fs_id.find(':'));
    if (now.fs_id.starts_with(std::string(kind) + ":")) return now.fs_id == recorded.fs_id;
    const auto id = file_system_id_of_kind(kind, folder_fd, folder, now.type);
    return id && *id == recorded.fs_id;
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

namespace {

// The journal's folder and its lock file, checked, the lock taken as `type`.
struct CheckedLock {
    int folder_fd = -1;
    int lock_fd = -1;
};

Expected<CheckedLock> open_and_lock(const std::filesystem::path& file, short type, std::chrono::milliseconds wait,
                                    bool alone_or_nothing, bool& in_use) {
    in_use = false;
    auto folder = open_checked_folder(file.parent_path());
    if (!folder) return unexpected(std::move(folder).error());
    const std::filesystem::path lock_file = lock_path(file);
    auto lock = open_checked_file(*folder, lock_file, O_RDWR | O_CREAT);
    if (!lock) {
        ::close(*folder);
        return unexpected(std::move(lock).error());
    }
    Status taken;
    if (alone_or_nothing) {
        if (lock_range(*lock, type, false) != 0) {
            if (errno == EAGAIN || errno == EACCES) in_use = true;
            else taken = unexpected("lock " + shown(lock_file) + ": " + files::os_error_text(errno));
        }
    } else {
        taken = take_lock(*lock, lock_file, type, wait);
    }
    if (!taken || in_use) {
        ::close(*lock);
        ::close(*folder);
        if (!taken) return unexpected(std::move(taken).error());
        return CheckedLock{};
    }
    return CheckedLock{*folder, *lock};
}

}  // namespace

Expected<AsideJournal> AsideJournal::open(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    // The journal's own folder made for the user alone, whatever the mask: one others can write
    // in is refused.
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return unexpected(shown(folder.parent_path()) + ": " + files::os_error_text(ec.value()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return unexpected(shown(folder) + ": " + files::os_error_text(errno));
    // Shared with the other opens; a replay, which takes it alone, is bounded per volume.
    bool in_use = false;
    auto locked = open_and_lock(file, F_RDLCK, wait, false, in_use);
    if (!locked) return unexpected(std::move(locked).error());
    auto fd = open_checked_file(locked->folder_fd, file, O_WRONLY | O_APPEND | O_CREAT);
    if (!fd) {
        ::close(locked->lock_fd);
        ::close(locked->folder_fd);
        return unexpected(std::move(fd).error());
    }
    return AsideJournal(*fd, locked->lock_fd, locked->folder_fd, file);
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
        if (auto written = write_all(fd_.get(), lines); !written) return written;
        lines.clear();
    }
    if (auto written = write_all(fd_.get(), lines); !written) return written;
    if (::fdatasync(fd_.get()) != 0) return unexpected(files::os_error_text(errno));
    return {};
}

Status AsideJournal::record(std::span<const AsideEntry> entries) {
    std::vector<const AsideEntry*> each;
    each.reserve(entries.size());
    for (const AsideEntry& entry : entries) each.push_back(&entry);
    return record(std::span<const AsideEntry* const>(each));
}

void AsideJournal::append(const std::string& lines) { (void)write_all(fd_.get(), lines); }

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

Status AsideJournal::forget(const AsideEntry& entry) {
    std::string line = "\n";
    add_state_line('D', entry, line);
    if (auto written = write_all(fd_.get(), line); !written) return written;
    if (::fdatasync(fd_.get()) != 0) return unexpected(files::os_error_text(errno));
    return {};
}

namespace {

// An entry's folder and aside name, as two hashes of their own: the compaction keeps this much a
// line, not the line.
struct LineKey {
    uint64_t a = 0, b = 0;
    bool operator==(const LineKey&) const = default;
};

struct LineKeyHash {
    size_t operator()(const LineKey& k) const { return size_t(k.a ^ (k.b * 0x9E3779B97F4A7C15ULL)); }
};

LineKey key_of_line(std::string_view folder, std::string_view aside) {
    // FNV-1a, and the standard library's hash, each over folder NUL aside.
    uint64_t fnv = 0xcbf29ce484222325ULL;
    const auto add = [&](std::string_view bytes) {
        for (const char c : bytes) {
            fnv ^= uint8_t(c);
            fnv *= 0x100000001b3ULL;
        }
    };
    add(folder);
    add(std::string_view("\0", 1));
    add(aside);
    std::string joined;
    joined.reserve(folder.size() + aside.size() + 1);
    joined += folder;
    joined.push_back('\0');
    joined += aside;
    return {fnv, uint64_t(std::hash<std::string>{}(joined))};
}

struct KeyState {
    AsideState state = AsideState::Aside;
    std::shared_ptr<const TrashPlace> trash;  // where a Trash road's entry went
    bool written = false;  // its record line copied already (the first one is the entry)
};

}  // namespace

Expected<bool> AsideJournal::compact() {
    if (lock_range(lock_fd_.get(), F_WRLCK, false) != 0) {
        if (errno == EAGAIN || errno == EACCES) return false;
        return unexpected("lock: " + files::os_error_text(errno));
    }
    const struct Shared {
        int fd;
        ~Shared() { (void)lock_range(fd, F_RDLCK, true); }
    } shared{lock_fd_.get()};
    const auto read_each = [&](auto each) -> Status {
        auto fd = open_checked_file(folder_fd_.get(), file_, O_RDONLY);
        if (!fd) return unexpected(std::move(fd).error());
        const Descriptor held(*fd);
        return each_line(*fd, each);
    };
    // First each entry's last state, then its record lines copied as they are, in their order.
    std::unordered_map<LineKey, KeyState, LineKeyHash> states;
    auto first = read_each([&](std::string_view text) {
        const Line line = read_line(text);
        if (line.kind == Line::Foreign) return;
        const LineKey key = key_of_line(line.folder, line.aside);
        if (line.kind == Line::Record) {
            states.try_emplace(key);
            return;
        }
        const auto at = states.find(key);
        if (at == states.end() || at->second.state == AsideState::Done) return;
        if (line.kind == Line::Done) {
            at->second.state = AsideState::Done;
            at->second.trash.reset();
        } else {
            at->second.state = AsideState::Trashing;
            if (line.trash) at->second.trash = line.trash;
        }
    });
    if (!first) return unexpected(std::move(first).error());
    auto replacement = files::FileReplacement::begin(file_);
    if (!replacement) return unexpected(std::move(replacement).error());
    constexpr size_t kPiece = 64 * 1024;
    std::string out;
    out.reserve(kPiece + 4096);
    Status written;
    const auto flush = [&] {
        if (written) written = replacement->write(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        out.clear();
    };
    auto second = read_each([&](std::string_view text) {
        const Line line = read_line(text);
        if (line.kind != Line::Record) return;
        const auto at = states.find(key_of_line(line.folder, line.aside));
        if (at == states.end() || at->second.written || at->second.state == AsideState::Done) return;
        at->second.written = true;
        out += text;
        out.push_back('\n');
        if (at->second.state == AsideState::Trashing) {
            AsideEntry entry = line.entry;
            entry.trash = at->second.trash;
            add_state_line('T', entry, out);
        }
        if (out.size() >= kPiece) flush();
    });
    if (!second) return unexpected(std::move(second).error());
    flush();
    if (!written) return unexpected(std::move(written).error());
    if (auto committed = replacement->commit(); !committed) return unexpected(std::move(committed).error());
    // The file replaced: appends go to the new one.
    auto fd = open_checked_file(folder_fd_.get(), file_, O_WRONLY | O_APPEND | O_CREAT);
    if (!fd) return unexpected(std::move(fd).error());
    fd_ = Descriptor(*fd);
    return true;
}

Expected<std::vector<JournalEntry>> read_aside_journal(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::vector<JournalEntry>{};
        if (errno == ELOOP) return unexpected(shown(file) + " is a link, not a file of the program's");
        return unexpected(shown(file) + ": " + files::os_error_text(errno));
    }
    const Descriptor held(fd);
    std::vector<JournalEntry> entries;
    std::unordered_map<std::string, size_t> by_key;  // folder NUL aside
    std::map<std::string, std::shared_ptr<const AsideVolume>> volumes;  // one per folder's fields
    const auto key_of = [](std::string_view folder, std::string_view aside) {
        std::string key(folder);
        key.push_back('\0');
        key += aside;
        return key;
    };
    auto read = each_line(fd, [&](std::string_view text) {
        Line line = read_line(text);
        if (line.kind == Line::Foreign) return;
        std::string key = key_of(line.folder, line.aside);
        if (line.kind != Line::Record) {
            const auto at = by_key.find(key);
            if (at == by_key.end()) return;
            JournalEntry& e = entries[at->second];
            if (line.kind == Line::Done) {
                e.state = AsideState::Done;
                // A done entry's place is of no more use: a journal read back whole holds less.
                e.entry.trash.reset();
            } else if (e.state != AsideState::Done) {
                e.state = AsideState::Trashing;
                if (line.trash) e.entry.trash = std::move(line.trash);
            }
            return;
        }
        if (by_key.contains(key)) return;  // an aside name is unique to its move
        if (line.volume) {
            auto& volume = volumes[line.folder + '\0' + line.volume_key];
            if (!volume) volume = std::make_shared<const AsideVolume>(std::move(*line.volume));
            line.entry.volume = volume;
        }
        by_key.emplace(std::move(key), entries.size());
        entries.push_back({std::move(line.entry), AsideState::Aside});
    });
    if (!read) return unexpected(std::move(read).error());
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
    auto locked = open_and_lock(file, F_WRLCK, {}, true, in_use);
    if (!locked) return unexpected(std::move(locked).error());
    if (in_use) return std::optional<HeldJournal>{};
    const Descriptor folder(locked->folder_fd);
    HeldJournal held(locked->lock_fd, file);
    // The journal itself is the user's too: its entries are acted on.
    auto journal = open_checked_file(folder.get(), file, O_RDONLY);
    if (!journal) return unexpected(std::move(journal).error());
    ::close(*journal);
    return std::optional<HeldJournal>(std::move(held));
}

HeldJournal::HeldJournal(int lock_fd, std::filesystem::path file) : lock_fd_(lock_fd), file_(std::move(file)) {
    struct stat st {};
    if (::fstat(lock_fd_.get(), &st) != 0) return;
    lock_device_ = uint64_t(st.st_dev);
    lock_inode_ = uint64_t(st.st_ino);
    const std::lock_guard lock(held_mutex);
    held_here.insert({lock_device_, lock_inode_});
}

HeldJournal::HeldJournal(HeldJournal&& other) noexcept
    : lock_fd_(std::move(other.lock_fd_)),
      lock_device_(std::exchange(other.lock_device_, 0)),
      lock_inode_(std::exchange(other.lock_inode_, 0)),
      file_(std::move(other.file_)) {}

HeldJournal::~HeldJournal() {
    if (!lock_fd_) return;
    if (lock_inode_ != 0) {
        const std::lock_guard lock(held_mutex);
        if (const auto at = held_here.find({lock_device_, lock_inode_}); at != held_here.end()) held_here.erase(at);
    }
}

Status HeldJournal::rewrite(std::span<const JournalEntry> entries) const { return write_entries(file_, entries); }

}  // namespace pel_platform
