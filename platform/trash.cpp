#include "platform/trash.h"

#include "platform/files.h"
#include "platform/path_text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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

}  // namespace pel_platform
