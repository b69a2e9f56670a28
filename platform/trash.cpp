#include "platform/trash.h"

#include "platform/files.h"
#include "platform/path_text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/magic.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <ctime>

namespace pel_platform {
namespace {

constexpr const char* kLeadIn = "Cannot move to trash: ";

Expected<std::filesystem::path> absolute_for_trash(const std::filesystem::path& path) {
    if (path.empty()) return unexpected(std::string(kLeadIn) + "empty path");
    std::filesystem::path absolute = path;
    if (path.is_relative()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec)
            return unexpected(std::string(kLeadIn) + "[Current working directory]: " +
                              files::os_error_text(ec.value()));
        absolute = cwd / path;
    }
    // "a/b/" names b: drop a trailing separator before taking the parent.
    std::filesystem::path trimmed = absolute;
    if (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
    if (!trimmed.has_relative_path())
        return unexpected(std::string(kLeadIn) + "path has no parent folder: " + path_text(path));
    const auto parent = files::canonical_path(trimmed.parent_path());
    if (!parent)
        return unexpected(std::string(kLeadIn) + path_text(trimmed.parent_path()) + ": " +
                          parent.error());
    return *parent / trimmed.filename();
}

// The desktop's file library, loaded on the first move to the trash: most programs that link this
// layer never trash anything, and loading it with them costs each start several milliseconds.
struct Gio {
    decltype(&g_file_new_for_path) new_for_path = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_io_error_quark) io_error_quark = nullptr;
    std::string failure;
};

const Gio& gio() {
    static const Gio loaded = [] {
        Gio g;
        void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            g.failure = why != nullptr ? why : "cannot load libgio-2.0.so.0";
            return g;
        }
        // The library stays loaded until the process ends; its dependencies answer for it.
        g.new_for_path = reinterpret_cast<decltype(g.new_for_path)>(::dlsym(library, "g_file_new_for_path"));
        g.trash = reinterpret_cast<decltype(g.trash)>(::dlsym(library, "g_file_trash"));
        g.unref = reinterpret_cast<decltype(g.unref)>(::dlsym(library, "g_object_unref"));
        g.error_free = reinterpret_cast<decltype(g.error_free)>(::dlsym(library, "g_error_free"));
        g.io_error_quark = reinterpret_cast<decltype(g.io_error_quark)>(::dlsym(library, "g_io_error_quark"));
        if (!g.new_for_path || !g.trash || !g.unref || !g.error_free || !g.io_error_quark)
            g.failure = "libgio-2.0.so.0 lacks a function";
        return g;
    }();
    return loaded;
}

#ifndef STATX_MNT_ID
constexpr unsigned kStatxMountId = 0x1000U;
#else
constexpr unsigned kStatxMountId = STATX_MNT_ID;
#endif

}  // namespace

namespace {

// The text of Path= in an entry, percent-decoded; none for another text.
std::optional<std::string> entry_path(const std::filesystem::path& info) {
    std::ifstream in(info, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Path=")) continue;
        std::string out;
        for (size_t i = 5; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size() + 0 && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(line[i]);
            }
        }
        return out;
    }
    return std::nullopt;
}

bool is_empty_file(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool exists_entry(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The top folder of the volume `folder` lies on, as the desktop library finds it: the last folder
// up the tree on the same device.
std::filesystem::path volume_top(std::filesystem::path folder) {
    struct stat here {};
    if (::stat(folder.c_str(), &here) != 0) return {};
    while (folder.has_relative_path()) {
        const std::filesystem::path up = folder.parent_path();
        struct stat above {};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        folder = up;
    }
    return folder;
}

std::filesystem::path home_trash() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::filesystem::path(data) / "Trash";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share" / "Trash";
    return {};
}

}  // namespace

namespace {

// An entry of a Trash without its file, with the temporaries beside it and the path it names.
struct Orphan {
    std::filesystem::path entry;
    std::vector<std::filesystem::path> beside;
    std::string names;
};

std::vector<Orphan> orphans_of(const std::filesystem::path& trash) {
    const std::filesystem::path info_dir = trash / "info", files_dir = trash / "files";
    std::error_code ec;
    std::vector<std::filesystem::path> entries, temporaries;
    for (const auto& e : std::filesystem::directory_iterator(info_dir, ec)) {
        const std::string name = e.path().filename().native();
        if (name.ends_with(".trashinfo")) entries.push_back(e.path());
        else if (name.find(".trashinfo.") != std::string::npos) temporaries.push_back(e.path());
    }
    std::vector<Orphan> orphans;
    for (const std::filesystem::path& entry : entries) {
        const std::string name = entry.filename().native();
        if (exists_entry(files_dir / name.substr(0, name.size() - std::string_view(".trashinfo").size()))) continue;
        Orphan orphan{entry, {}, entry_path(entry).value_or("")};
        const bool empty = is_empty_file(entry);
        if (orphan.names.empty() && !empty) continue;  // not of the desktop library's making
        for (const std::filesystem::path& t : temporaries) {
            const std::string tname = t.filename().native();
            if (tname.size() != name.size() + 7 || !tname.starts_with(name + ".")) continue;
            const std::string named = entry_path(t).value_or("");
            if (named.empty() && !is_empty_file(t)) continue;
            if (!named.empty()) {
                if (orphan.names.empty()) orphan.names = named;
                else if (named != orphan.names) continue;  // another file's: left
            }
            orphan.beside.push_back(t);
        }
        if (!orphan.names.empty()) orphans.push_back(std::move(orphan));
    }
    return orphans;
}

}  // namespace

std::vector<std::filesystem::path> remove_trash_entries_without_file(std::span<const std::filesystem::path> files) {
    std::vector<std::filesystem::path> removed;
    std::map<std::filesystem::path, std::vector<Orphan>> trashes;
    const auto orphans_in = [&](const std::filesystem::path& trash) -> std::vector<Orphan>& {
        auto at = trashes.find(trash);
        if (at == trashes.end()) at = trashes.emplace(trash, orphans_of(trash)).first;
        return at->second;
    };
    std::map<std::filesystem::path, std::filesystem::path> tops;
    const std::filesystem::path home = home_trash();
    const std::string uid = std::to_string(::getuid());
    for (const std::filesystem::path& file : files) {
        const auto folder = files::canonical_path(file.parent_path());
        if (!folder) continue;
        const std::filesystem::path canonical = *folder / file.filename();
        auto top = tops.find(*folder);
        if (top == tops.end()) top = tops.emplace(*folder, volume_top(*folder)).first;
        // Each Trash with the texts its Path= may hold for the file.
        std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> places;
        if (!home.empty()) places.push_back({home, {canonical.native()}});
        if (!top->second.empty()) {
            const std::string relative = canonical.lexically_relative(top->second).native();
            for (const auto& trash : {top->second / ".Trash" / uid, top->second / (".Trash-" + uid)})
                places.push_back({trash, {relative, canonical.native()}});
        }
        for (const auto& place : places) {
            const std::vector<std::string>& forms = place.second;  // a plain name: lambdas cannot take a binding in C++20
            std::vector<Orphan>& orphans = orphans_in(place.first);
            std::erase_if(orphans, [&](const Orphan& o) {
                if (std::find(forms.begin(), forms.end(), o.names) == forms.end()) return false;
                if (::unlink(o.entry.c_str()) == 0) removed.push_back(o.entry);
                for (const std::filesystem::path& t : o.beside)
                    if (::unlink(t.c_str()) == 0) removed.push_back(t);
                return true;
            });
        }
    }
    return removed;
}

bool in_mounted_folder(const std::filesystem::path& folder) {
    struct statx sx {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, kStatxMountId, &sx) != 0 || !(sx.stx_mask & kStatxMountId)) return false;
    // mountinfo: id, parent, device, root, mount point, ...; the root is the mounted folder of the
    // file system, "/" for a mount of the whole.
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        uint64_t id = 0, parent = 0;
        std::string device, root;
        if (!(fields >> id >> parent >> device >> root)) continue;
        if (id == sx.stx_mnt_id) return root != "/";
    }
    return false;
}

Expected<void, TrashRefusal> trash_entry(const std::filesystem::path& path) {
    const auto absolute = absolute_for_trash(path);
    if (!absolute) return unexpected(TrashRefusal{false, false, absolute.error()});
    const Gio& g = gio();
    if (!g.failure.empty()) return unexpected(TrashRefusal{false, false, std::string(kLeadIn) + g.failure});
    std::unique_ptr<GFile, decltype(g.unref)> file(g.new_for_path(absolute->c_str()), g.unref);
    GError* error = nullptr;
    if (g.trash(file.get(), nullptr, &error)) return {};
    TrashRefusal refusal;
    refusal.text = kLeadIn;
    refusal.text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
    refusal.no_trash =
        error != nullptr && error->domain == g.io_error_quark() && error->code == G_IO_ERROR_NOT_SUPPORTED;
    // GIO words both alike ("system internal mounts", "across filesystem boundaries").
    if (refusal.no_trash && in_mounted_folder(absolute->parent_path())) {
        refusal.no_trash = false;
        refusal.mounted_folder = true;
    }
    if (error != nullptr) g.error_free(error);
    return unexpected(std::move(refusal));
}

Status move_to_trash(const std::filesystem::path& path) {
    auto trashed = trash_entry(path);
    if (!trashed) return unexpected(std::move(trashed.error().text));
    return {};
}

// ---- The Trash written through descriptors -------------------------------------------------------

namespace {

// The file systems whose files the desktop's Trash never takes: memory and kernel ones.
bool internal_volume(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
            return true;
        default:
            return false;
    }
}

// `at` and its info/ and files/, made 0700 where missing; false when one cannot be made or is
// not a real folder.
bool make_trash_folders(const std::filesystem::path& at, bool parents) {
    if (parents) {
        std::error_code ec;
        std::filesystem::create_directories(at.parent_path(), ec);
    }
    for (const std::filesystem::path& folder : {at, at / "info", at / "files"}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

// The top of the volume `folder_path` lies on: the last folder upwards on the same device.
std::filesystem::path volume_top(const std::filesystem::path& folder_path, dev_t device) {
    std::filesystem::path top = folder_path;
    while (top.has_relative_path()) {
        const std::filesystem::path up = top.parent_path();
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

std::string encode_trash_path(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace

Expected<TrashFolder, TrashRefusal> TrashFolder::for_folder(const FolderHandle& folder,
                                                           const std::filesystem::path& folder_path) {
    const auto text = [](std::string what) { return std::string(kLeadIn) + what; };
    if (internal_volume(folder.fd())) return unexpected(TrashRefusal{true, false, text("not supported on this volume")});
    if (in_mounted_folder(folder_path))
        return unexpected(TrashRefusal{false, true, text("the folder lies in a folder mounted here by itself")});
    const auto self = folder.stat_self();
    if (!self) return unexpected(TrashRefusal{false, false, text(files::os_error_text(self.error()))});
    const std::filesystem::path home = home_trash();
    if (home.empty()) return unexpected(TrashRefusal{false, false, text("no home folder")});
    std::filesystem::path at, top;
    struct stat data {};
    if (::stat(home.parent_path().c_str(), &data) == 0 && data.st_dev == self->st_dev) {
        if (!make_trash_folders(home, false)) return unexpected(TrashRefusal{false, false, text(home.native() + ": " + files::os_error_text(errno))});
        at = home;
    } else {
        top = volume_top(folder_path, self->st_dev);
        const std::string uid = std::to_string(::getuid());
        struct stat shared {};
        const std::filesystem::path dot_trash = top / ".Trash";
        if (::lstat(dot_trash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
            make_trash_folders(dot_trash / uid, false)) {
            at = dot_trash / uid;
        } else if (make_trash_folders(top / (".Trash-" + uid), false)) {
            at = top / (".Trash-" + uid);
        } else {
            return unexpected(TrashRefusal{true, false, text(files::os_error_text(errno))});
        }
    }
    auto info = FolderHandle::open(at / "info");
    auto held = FolderHandle::open(at / "files");
    if (!info || !held) return unexpected(TrashRefusal{false, false, text(files::os_error_text(info ? held.error() : info.error()))});
    struct stat files_st {};
    if (::fstat(held->fd(), &files_st) != 0 || files_st.st_dev != self->st_dev)
        return unexpected(TrashRefusal{true, false, text("the Trash lies on another volume")});
    return TrashFolder(std::move(*info), std::move(*held), std::move(at), std::move(top));
}

std::string TrashFolder::info_text(const std::filesystem::path& own_path) const {
    std::string path = own_path.native();
    if (!top_.empty()) {
        const std::string top = top_.native() == "/" ? std::string("/") : top_.native() + "/";
        if (path.starts_with(top)) path = path.substr(top.size());
    }
    return "[Trash Info]\nPath=" + encode_trash_path(path) + "\n";
}

Expected<void, int> TrashFolder::write_info(std::string_view name, const std::filesystem::path& own_path) const {
    const std::string file = std::string(name) + ".trashinfo";
    const int fd = ::openat(info_.fd(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return unexpected(errno);
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string text = info_text(own_path) + "DeletionDate=" + date + "\n";
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            (void)::unlinkat(info_.fd(), file.c_str(), 0);
            return unexpected(error);
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) {
        const int error = errno;
        (void)::unlinkat(info_.fd(), file.c_str(), 0);
        return unexpected(error);
    }
    return {};
}

Expected<void, int> TrashFolder::move_in(const FolderHandle& from, std::string_view from_name, std::string_view name) const {
    const std::string source(from_name), target(name);
    if (::renameat2(from.fd(), source.c_str(), files_.fd(), target.c_str(), RENAME_NOREPLACE) != 0) return unexpected(errno);
    return {};
}

bool TrashFolder::remove_info_without_file(std::string_view name, const std::filesystem::path& own_path) const {
    if (const auto there = stat_file(name); there || there.error() != ENOENT) return false;
    const std::string file = std::string(name) + ".trashinfo";
    const int fd = ::openat(info_.fd(), file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return false;
    if (!std::string_view(buffer, static_cast<size_t>(n)).starts_with(info_text(own_path))) return false;
    return ::unlinkat(info_.fd(), file.c_str(), 0) == 0;
}

Expected<struct stat, int> TrashFolder::stat_file(std::string_view name) const {
    return files_.stat_entry(std::filesystem::path(std::string(name)), false);
}

}  // namespace pel_platform
