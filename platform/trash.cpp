#include "platform/trash.h"

#include "platform/descriptor.h"
#include "platform/volume_kinds.h"
#include "platform/way_out.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pel_platform {
namespace {

constexpr const char* kLeadIn = "Cannot move to trash: ";
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::string_view kInfoHead = "[Trash Info]\n";
// An info file of ours is a few hundred bytes; one longer than this is not worth reading.
constexpr size_t kInfoReadLimit = 64 * 1024;

#ifndef STATX_MNT_ID
constexpr unsigned kStatxMountId = 0x1000U;
#else
constexpr unsigned kStatxMountId = STATX_MNT_ID;
#endif

// A single entry name: no separator, not "." or "..".
bool is_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string info_name(std::string_view name) {
    std::string out(name);
    out += kInfoSuffix;
    return out;
}

// Where an open file lies: its device and, where the system tells it, its mount. Two places
// with one device but two mounts (a volume mounted twice) cannot rename into each other.
struct Place {
    uint64_t device = 0;
    std::optional<uint64_t> mount;
    uid_t owner = 0;
    bool operator==(const Place& other) const {
        return device == other.device && (!mount || !other.mount || *mount == *other.mount);
    }
};

Expected<Place, int> place_of(int fd, const char* name = "", int flags = AT_EMPTY_PATH) {
    struct statx sx {};
    if (::statx(fd, name, flags, STATX_BASIC_STATS | kStatxMountId, &sx) != 0) return unexpected(errno);
    Place place;
    place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (sx.stx_mask & kStatxMountId) place.mount = sx.stx_mnt_id;
    place.owner = sx.stx_uid;
    return place;
}

std::vector<MountEntry> mount_table() {
    return parse_mountinfo(read_host_mountinfo());
}

// The mount that holds `place`: by its id, else (a system that does not tell it) the last mount
// of the device whose mount point leads up from the folder.
std::optional<MountEntry> mount_of(const Place& place, const std::filesystem::path& folder_path) {
    const std::vector<MountEntry> table = mount_table();
    if (place.mount) {
        for (const MountEntry& m : table)
            if (m.id == *place.mount) return m;
        return std::nullopt;
    }
    std::optional<MountEntry> found;
    const std::string folder = folder_path.lexically_normal().native();
    for (const MountEntry& m : table) {
        if (m.device != place.device) continue;
        const bool above = m.mount_point == "/" || folder == m.mount_point || folder.starts_with(m.mount_point + "/");
        if (above && (!found || m.mount_point.size() >= found->mount_point.size())) found = m;
    }
    return found;
}

// A mount of a folder of its file system rather than of its root. A btrfs subvolume mounted by
// itself names its folder as the root too, and is a whole volume all the same.
bool mounts_a_folder(const MountEntry& m) {
    if (m.root == "/") return false;
    if (m.fs_type == "btrfs") {
        std::istringstream options(m.super_options);
        for (std::string option; std::getline(options, option, ',');)
            if (option == "subvol=" + m.root) return false;
    }
    return true;
}

// The mounts the desktop keeps its Trash off: the system's own file systems, memory and pseudo
// devices, and the system's folders.
bool is_system_internal(const MountEntry& m) {
    static constexpr std::string_view kTypes[] = {
        "adfs",      "afs",        "auto",       "autofs",    "autofs4",  "bpf",      "cgroup",  "cgroup2",
        "configfs",  "cxfs",       "debugfs",    "devfs",     "devpts",   "devtmpfs", "ecryptfs", "fdescfs",
        "fusectl",   "gfs",        "gfs2",       "gpfs",      "hugetlbfs", "kernfs",  "linprocfs", "linsysfs",
        "lustre",    "lustre_lite", "mfs",       "mqueue",    "ncpfs",    "nfsd",     "nullfs",  "ocfs2",
        "overlay",   "proc",       "procfs",     "pstore",    "ptyfs",    "ramfs",    "rootfs",  "rpc_pipefs",
        "securityfs", "selinuxfs", "sysfs",      "tmpfs",     "tracefs",  "usbfs",
    };
    static constexpr std::string_view kSources[] = {"none", "sunrpc", "devpts", "nfsd", "/dev/loop", "/dev/vn"};
    static constexpr std::string_view kFolders[] = {
        "/",          "/bin",       "/boot",     "/compat/linux/proc", "/compat/linux/sys", "/dev",
        "/etc",       "/home",      "/lib",      "/lib64",             "/libexec",          "/live/cow",
        "/live/image", "/media",    "/mnt",      "/opt",               "/rescue",           "/root",
        "/sbin",      "/srv",       "/tmp",      "/usr",               "/usr/X11R6",        "/usr/local",
        "/usr/obj",   "/usr/ports", "/usr/src",  "/usr/xobj",          "/var",              "/var/crash",
        "/var/local", "/var/log",   "/var/log/audit", "/var/mail",     "/var/run",          "/var/tmp",
        "/proc",      "/net",       "/sys",      "/run",
    };
    const auto in = [](const auto& list, std::string_view s) {
        for (std::string_view item : list)
            if (item == s) return true;
        return false;
    };
    if (in(kTypes, m.fs_type) || in(kSources, m.source)) return true;
    if (in(kFolders, m.mount_point)) return true;
    for (std::string_view below : {"/dev/", "/proc/", "/sys/"})
        if (m.mount_point.starts_with(below)) return true;
    // /run holds the system's mounts, and the desktop's removable volumes below /run/media.
    if (m.mount_point.starts_with("/run/") && !m.mount_point.starts_with("/run/media/")) return true;
    return m.mount_point.ends_with("/.gvfs");
}

// A folder entry of `at` held without following a final link; ENOTDIR for a link or a file.
Expected<Descriptor, int> open_folder_entry(int at, const char* name) {
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unexpected(errno);
    Descriptor held(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return unexpected(ENOTDIR);
    return held;
}

// The same, made 0700 first where missing.
Expected<Descriptor, int> open_or_make_folder_entry(int at, const char* name) {
    auto opened = open_folder_entry(at, name);
    if (opened || opened.error() != ENOENT) return opened;
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return unexpected(errno);
    return open_folder_entry(at, name);
}

// Makes the folder and the folders above it where missing, each 0700; the user's own folders, so
// links on the way are followed.
int make_folders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const std::filesystem::path& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

TrashRefusal refusal(std::string text, bool no_trash = false, bool mounted_folder = false) {
    return TrashRefusal{no_trash, mounted_folder, std::string(kLeadIn) + std::move(text)};
}

std::string os_text(int error) { return files::os_error_text(error); }

// The relative form of `path` below `top`; none when it does not lie below it.
std::optional<std::string> below(const std::string& path, const std::string& top) {
    if (top == "/") {
        if (path.size() > 1 && path[0] == '/') return path.substr(1);
        return std::nullopt;
    }
    if (path.size() > top.size() + 1 && path.starts_with(top) && path[top.size()] == '/')
        return path.substr(top.size() + 1);
    return std::nullopt;
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The Trash in the user's data folder, held, when the folder lies on its mount; none when it lies
// elsewhere.
std::optional<Expected<std::pair<std::filesystem::path, Descriptor>, TrashRefusal>> home_trash_for(const Place& folder,
                                                                                                 bool make) {
    const std::optional<std::filesystem::path> found = folders::home_trash();
    if (!found) return std::nullopt;
    const std::filesystem::path& home = *found;
    // Where the Trash is not made yet, the nearest folder above it tells its volume.
    std::filesystem::path existing = home;
    std::optional<Place> at;
    for (;;) {
        if (auto p = place_of(AT_FDCWD, existing.c_str(), 0)) {
            at = *p;
            break;
        }
        if (!existing.has_relative_path()) break;
        existing = existing.parent_path();
    }
    if (!at || !(*at == folder)) return std::nullopt;
    int fd = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
        if (const int made = make_folders(home); made != 0)
            return unexpected(refusal("unable to create the Trash folder " + path_text(home) + ": " + os_text(made)));
        fd = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return unexpected(refusal("unable to open the Trash folder " + path_text(home) + ": " + os_text(errno)));
    return std::pair{home, Descriptor(fd)};
}

}  // namespace

std::string encode_trash_path(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                           u == '.' || u == '_' || u == '~' || u == '/';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

Expected<TrashFolder, TrashRefusal> TrashFolder::for_folder(const FolderHandle& folder,
                                                            const std::filesystem::path& folder_path) {
    return locate(folder, folder_path, true);
}

Expected<TrashFolder, TrashRefusal> TrashFolder::find_existing(const FolderHandle& folder,
                                                               const std::filesystem::path& folder_path) {
    return locate(folder, folder_path, false);
}

Expected<TrashFolder, TrashRefusal> TrashFolder::locate(const FolderHandle& folder,
                                                        const std::filesystem::path& folder_path, bool make) {
    // Made where missing, or only found.
    const auto entry = [make](int at, const char* name) {
        return make ? open_or_make_folder_entry(at, name) : open_folder_entry(at, name);
    };
    const auto here = place_of(folder.fd());
    if (!here) return unexpected(refusal(path_text(folder_path) + ": " + os_text(here.error())));

    // info/ and files/ of a chosen Trash, made where missing, on the folder's own mount.
    const auto open_trash = [&](std::filesystem::path trash, std::filesystem::path top,
                                Descriptor trash_fd) -> Expected<TrashFolder, TrashRefusal> {
        auto info = entry(trash_fd.get(), "info");
        if (!info)
            return unexpected(refusal("unable to find or create " + path_text(trash / "info") + ": " + os_text(info.error())));
        auto files = entry(trash_fd.get(), "files");
        if (!files)
            return unexpected(
                refusal("unable to find or create " + path_text(trash / "files") + ": " + os_text(files.error())));
        const auto there = place_of(files->get());
        if (!there) return unexpected(refusal(path_text(trash / "files") + ": " + os_text(there.error())));
        if (!(*there == *here))
            return unexpected(refusal("the Trash " + path_text(trash) + " is on another volume than " +
                                      path_text(folder_path)));
        const SystemCalls& calls = folder.calls();
        return TrashFolder(std::move(trash), std::move(top), FolderHandle::adopt(info->release(), calls),
                           FolderHandle::adopt(files->release(), calls));
    };

    if (auto home = home_trash_for(*here, make)) {
        if (!*home) return unexpected(std::move(home->error()));
        return open_trash(std::move((*home)->first), {}, std::move((*home)->second));
    }

    const std::optional<MountEntry> mount = mount_of(*here, folder_path);
    if (!mount)
        return unexpected(refusal("unable to find the top folder of the volume of " + path_text(folder_path),
                                  /*no_trash=*/true));
    if (mounts_a_folder(*mount))
        return unexpected(refusal("the folder " + path_text(folder_path) + " lies in a folder mounted by itself at " +
                                      path_text(mount->mount_point),
                                  false, /*mounted_folder=*/true));
    if (is_system_internal(*mount))
        return unexpected(refusal("trashing on system internal mounts is not supported (" + path_text(folder_path) +
                                      " on " + mount->fs_type + " at " + path_text(mount->mount_point) + ")",
                                  /*no_trash=*/true));

    const std::filesystem::path top = mount->mount_point;
    const int top_fd = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top_fd < 0) return unexpected(refusal(path_text(top) + ": " + os_text(errno)));
    const Descriptor top_held(top_fd);
    // Another mount over the mount point hides the volume's top: its Trash is out of reach.
    if (const auto at_top = place_of(top_fd); !at_top || !(*at_top == *here))
        return unexpected(refusal("the top folder of the volume of " + path_text(folder_path) + " (" + path_text(top) +
                                      ") is not reachable",
                                  /*no_trash=*/true));

    const std::string uid = std::to_string(::getuid());
    // $topdir/.Trash, shared by the volume's users: only a real folder with the sticky bit, and in
    // it only a folder of ours.
    if (auto shared = open_folder_entry(top_fd, ".Trash")) {
        struct stat st {};
        if (::fstat(shared->get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
            if (auto own = entry(shared->get(), uid.c_str())) {
                const auto mine = place_of(own->get());
                if (mine && mine->owner == ::getuid())
                    return open_trash(top / ".Trash" / uid, top, std::move(*own));
            }
        }
    }
    const std::string own_name = ".Trash-" + uid;
    auto own = entry(top_fd, own_name.c_str());
    if (!own)
        return unexpected(
            refusal("unable to find or create the Trash folder " + path_text(top / own_name) + ": " + os_text(own.error())));
    const auto mine = place_of(own->get());
    if (!mine) return unexpected(refusal(path_text(top / own_name) + ": " + os_text(mine.error())));
    if (mine->owner != ::getuid())
        return unexpected(refusal("the Trash folder " + path_text(top / own_name) + " belongs to another user"));
    return open_trash(top / own_name, top, std::move(*own));
}

Expected<TrashFolder, int> TrashFolder::find(const FolderHandle& folder, const std::filesystem::path& trash_path) {
    const auto here = place_of(folder.fd());
    if (!here) return unexpected(here.error());
    auto trash = FolderHandle::open(trash_path, folder.calls());
    if (!trash) return unexpected(trash.error());
    auto info = FolderHandle::open_entry(*trash, "info");
    if (!info) return unexpected(info.error());
    auto files = FolderHandle::open_entry(*trash, "files");
    if (!files) return unexpected(files.error());
    for (const FolderHandle* part : {&*info, &*files}) {
        const auto there = place_of(part->fd());
        if (!there) return unexpected(there.error());
        if (!(*there == *here)) return unexpected(EXDEV);
    }
    // Path= is relative to the volume's top in a volume's Trash ($topdir/.Trash-$uid or
    // $topdir/.Trash/$uid), absolute in the home Trash.
    std::filesystem::path top;
    const std::optional<std::filesystem::path> home = folders::home_trash();
    if (!home || home->lexically_normal() != trash_path.lexically_normal()) {
        const std::filesystem::path parent = trash_path.parent_path();
        if (trash_path.filename().native().starts_with(".Trash-")) top = parent;
        else if (parent.filename() == ".Trash") top = parent.parent_path();
    }
    return TrashFolder(trash_path, std::move(top), std::move(*info), std::move(*files));
}

std::string numbered_trash_name(std::string_view own, int n) {
    if (n <= 1) return std::string(own);
    const size_t dot = own.size() > 1 ? own.find('.', 1) : std::string_view::npos;
    if (dot == std::string_view::npos) return std::string(own) + "." + std::to_string(n);
    return std::string(own.substr(0, dot)) + "." + std::to_string(n) + std::string(own.substr(dot));
}

const std::filesystem::path& TrashFolder::path() const { return path_; }

std::string TrashFolder::info_path_text(const std::filesystem::path& own_path) const {
    if (top_.empty()) return own_path.native();
    const std::string top = top_.lexically_normal().native();
    if (auto relative = below(own_path.lexically_normal().native(), top)) return *relative;
    // A path through a link: the folder's real path may lie below the top.
    if (char* real = ::realpath(own_path.parent_path().c_str(), nullptr)) {
        const std::string folder = real;
        std::free(real);
        if (auto relative = below((std::filesystem::path(folder) / own_path.filename()).native(), top)) return *relative;
    }
    return own_path.native();
}

Expected<void, int> TrashFolder::write_info(std::string_view name, const std::filesystem::path& own_path) const {
    if (!is_entry_name(name)) return unexpected(EINVAL);
    const std::string info = info_name(name);
    const int fd =
        info_.calls().openat(info_.fd(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return unexpected(errno);
    std::string text(kInfoHead);
    text += "Path=" + encode_trash_path(info_path_text(own_path)) + "\n";
    text += "DeletionDate=" + deletion_date() + "\n";
    // Not flushed, as the desktop's own Trash does not: a flush per file would double a delete's
    // time, and a process killed after this write leaves the text to the system all the same.
    int error = files::write_all(fd, text);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) {
        (void)info_.unlink_entry(info);
        return unexpected(error);
    }
    return {};
}

Expected<void, int> TrashFolder::move_in(const FolderHandle& from, std::string_view from_name,
                                         std::string_view name) const {
    if (!is_entry_name(from_name) || !is_entry_name(name)) return unexpected(EINVAL);
    // The name is ours by its info file: where the volume refuses the no-replace flag, a plain
    // rename onto it is the Trash's own protocol.
    return from.move_to_own_name(std::string(from_name), files_, std::string(name));
}

bool TrashFolder::remove_info_without_file(std::string_view name, const std::filesystem::path& own_path) const {
    if (!is_entry_name(name)) return false;
    const std::string file(name);
    struct stat st {};
    if (const auto in = files_.stat_entry(file, false); in || in.error() != ENOENT) return false;
    const std::string info = info_name(name);
    const int fd = info_.calls().openat(info_.fd(), info.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const Descriptor held(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kInfoReadLimit) return false;
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    text.resize(got);
    // Ours when it begins as write_info writes it, or is what a write cut short left of that.
    const std::string expected = std::string(kInfoHead) + "Path=" + encode_trash_path(info_path_text(own_path)) + "\n";
    if (!text.starts_with(expected) && !expected.starts_with(text)) return false;
    return info_.unlink_entry(info).has_value();
}

void TrashFolder::drop_info(std::string_view name) const {
    if (is_entry_name(name)) (void)info_.unlink_entry(info_name(name));
}

Expected<struct stat, int> TrashFolder::stat_file(std::string_view name) const {
    if (!is_entry_name(name)) return unexpected(EINVAL);
    return files_.stat_entry(std::string(name), false);
}

bool in_mounted_folder(const std::filesystem::path& folder) {
    struct statx sx {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, kStatxMountId, &sx) != 0 || !(sx.stx_mask & kStatxMountId)) return false;
    for (const MountEntry& m : mount_table())
        if (m.id == sx.stx_mnt_id) return mounts_a_folder(m);
    return false;
}

namespace {

Expected<std::filesystem::path> absolute_for_trash(const std::filesystem::path& path) {
    if (path.empty()) return unexpected(std::string(kLeadIn) + "empty path");
    std::filesystem::path absolute = path;
    if (path.is_relative()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec)
            return unexpected(std::string(kLeadIn) + "[Current working directory]: " + os_text(ec.value()));
        absolute = cwd / path;
    }
    // "a/b/" names b: drop a trailing separator before taking the parent.
    std::filesystem::path trimmed = absolute;
    if (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
    if (!trimmed.has_relative_path())
        return unexpected(std::string(kLeadIn) + "path has no parent folder: " + path_text(path));
    const auto parent = files::canonical_path(trimmed.parent_path());
    if (!parent)
        return unexpected(std::string(kLeadIn) + path_text(trimmed.parent_path()) + ": " + parent.error());
    return *parent / trimmed.filename();
}

}  // namespace

Expected<void, TrashRefusal> trash_entry(const std::filesystem::path& path) {
    const auto absolute = absolute_for_trash(path);
    if (!absolute) return unexpected(TrashRefusal{false, false, absolute.error()});
    const std::filesystem::path folder_path = absolute->parent_path();
    const std::string own = absolute->filename().native();
    auto folder = FolderHandle::open(folder_path);
    if (!folder) return unexpected(refusal(path_text(folder_path) + ": " + os_text(folder.error())));
    if (const auto entry = folder->stat_entry(own, false); !entry)
        return unexpected(refusal(path_text(*absolute) + ": " + os_text(entry.error())));
    auto trash = TrashFolder::for_folder(*folder, folder_path);
    if (!trash) return unexpected(std::move(trash.error()));
    // The way out of a delete, without its proof and with nothing to replay.
    struct Unrecorded : WayJournal {
        void trashing(const AsideEntry&) override {}
        void done(const AsideEntry&) override {}
    } unrecorded;
    WayOut way(*folder, AsideEntry{folder_path.native(), own, {}, nullptr, {}}, unrecorded);
    if (const auto moved = way.move_to_trash(*trash, *absolute); !moved) {
        if (moved.error().step == TrashStepFailure::Info)
            return unexpected(refusal("unable to create the Trash's entry for " + path_text(*absolute) + " in " +
                                      path_text(trash->path()) + ": " + os_text(moved.error().error)));
        return unexpected(refusal(path_text(*absolute) + ": " + os_text(moved.error().error)));
    }
    way.keep_in_trash();
    return {};
}

Status move_to_trash(const std::filesystem::path& path) {
    auto trashed = trash_entry(path);
    if (!trashed) return unexpected(std::move(trashed.error().text));
    return {};
}

}  // namespace pel_platform
