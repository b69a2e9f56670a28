#include "platform/volume_kinds.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <unordered_map>

namespace pel_platform {
namespace {

// mountinfo writes a space, tab, newline and backslash in a name as three octal digits.
std::string unescape_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        const size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

std::optional<uint64_t> device_of(std::string_view field) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    unsigned major = 0, minor = 0;
    const auto a = std::from_chars(field.data(), field.data() + colon, major);
    const auto b = std::from_chars(field.data() + colon + 1, field.data() + field.size(), minor);
    if (a.ec != std::errc() || a.ptr != field.data() + colon || b.ec != std::errc() ||
        b.ptr != field.data() + field.size())
        return std::nullopt;
    return uint64_t(makedev(major, minor));
}

// A thread's last answer. Every so many hits the thread asks again, so that a device number a
// new mount took over is not answered from the old one for ever.
struct Memo {
    uint64_t owner = 0;
    uint64_t generation = 0;
    uint64_t device = 0;
    bool stable = true;
    bool undecided = false;  // not in the table, and no path was there to ask statfs()
    uint32_t hits = 0;
};
constexpr uint32_t kHitsBetweenChecks = 4096;
thread_local Memo memo;

std::atomic<uint64_t> next_owner{1};

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string_view> fields = split_fields(text.substr(at, end - at));
        at = end + 1;
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, ...
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (fields.size() < 5 || separator + 1 >= fields.size()) continue;
        MountEntry mount;
        mount.mount_point = unescape_field(fields[4]);
        mount.fs_type = unescape_field(fields[separator + 1]);
        mount.device = device_of(fields[2]).value_or(0);
        (void)std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mount.id);
        mount.root = unescape_field(fields[3]);
        if (separator + 2 < fields.size()) mount.source = unescape_field(fields[separator + 2]);
        if (separator + 3 < fields.size()) mount.super_options = std::string(fields[separator + 3]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

bool fs_type_renumbers_inodes(std::string_view fs_type) {
    return fs_type == "fuse" || fs_type.starts_with("fuse.") || fs_type == "overlay";
}

bool statfs_magic_renumbers_inodes(uint64_t magic) {
    constexpr uint64_t kFuseMagic = 0x65735546;
    constexpr uint64_t kOverlayMagic = 0x794c7630;
    return magic == kFuseMagic || magic == kOverlayMagic;
}

struct VolumeKinds::State {
    enum class Kind : uint8_t { Stable, Renumbered, Unlisted };

    Sources sources;
    const uint64_t owner = next_owner.fetch_add(1);
    std::atomic<uint64_t> generation{1};
    std::mutex mutex;
    bool table_read = false;
    std::unordered_map<uint64_t, bool> listed;  // device → renumbers, by the table's last type
    std::unordered_map<uint64_t, Kind> decided;

    // Under the mutex.
    void refresh_table() {
        if (table_read && !(sources.table_changed && sources.table_changed())) return;
        listed.clear();
        decided.clear();
        // A later mount of the same device (a bind mount) has the same type.
        for (const MountEntry& mount : parse_mountinfo(sources.read_table ? sources.read_table() : std::string()))
            listed[mount.device] = fs_type_renumbers_inodes(mount.fs_type);
        if (table_read) generation.fetch_add(1);
        table_read = true;
    }

    Kind decide(uint64_t device, const char* path) {
        std::lock_guard lock(mutex);
        refresh_table();
        auto known = decided.find(device);
        if (known != decided.end() && (known->second != Kind::Unlisted || path == nullptr)) return known->second;
        Kind kind = Kind::Unlisted;
        if (const auto in_table = listed.find(device); in_table != listed.end()) {
            kind = in_table->second ? Kind::Renumbered : Kind::Stable;
        } else if (path != nullptr && sources.statfs_magic) {
            // Asked once per device: a network volume is not asked again for every file.
            const auto magic = sources.statfs_magic(path);
            kind = magic && statfs_magic_renumbers_inodes(*magic) ? Kind::Renumbered : Kind::Stable;
        }
        decided.insert_or_assign(device, kind);
        return kind;
    }
};

VolumeKinds::VolumeKinds(Sources sources) : state_(std::make_unique<State>()) { state_->sources = std::move(sources); }

VolumeKinds::~VolumeKinds() = default;

bool VolumeKinds::keeps_inode_numbers(uint64_t device, const char* path) {
    State& s = *state_;
    if (memo.owner == s.owner && memo.device == device && memo.generation == s.generation.load(std::memory_order_relaxed) &&
        !(memo.undecided && path != nullptr) && ++memo.hits < kHitsBetweenChecks)
        return memo.stable;
    const State::Kind kind = s.decide(device, path);
    const bool stable = kind != State::Kind::Renumbered;
    // An undecided device is decided by the next call that brings a path.
    memo = Memo{s.owner, s.generation.load(std::memory_order_relaxed), device, stable,
                kind == State::Kind::Unlisted, 0};
    return stable;
}

namespace {

// The whole table from the descriptor's start.
std::string read_table_at(int fd) {
    std::string text;
    char buffer[16384];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        offset += n;
    }
    return text;
}

}  // namespace

std::string read_host_mountinfo() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text = read_table_at(fd);
    ::close(fd);
    return text;
}

VolumeKinds& VolumeKinds::host() {
    // The table is read through one descriptor that stays open: poll() on it tells a change of
    // the mount table (POLLPRI), and a pread() from its start reads the table anew.
    static VolumeKinds kinds([] {
        auto fd = std::make_shared<int>(-1);
        Sources sources;
        sources.read_table = [fd] {
            if (*fd < 0) *fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (*fd < 0) return std::string();
            return read_table_at(*fd);
        };
        sources.table_changed = [fd] {
            if (*fd < 0) return true;
            pollfd p{*fd, POLLPRI, 0};
            // A refused poll (a sandbox) leaves the table as read.
            return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
        };
        sources.statfs_magic = [](const char* path) -> std::optional<uint64_t> {
            struct statfs info {};
            if (::statfs(path, &info) != 0) return std::nullopt;
            return uint64_t(uint32_t(info.f_type));
        };
        return sources;
    }());
    return kinds;
}

}  // namespace pel_platform
