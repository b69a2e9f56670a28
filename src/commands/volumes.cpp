#include "src/commands/volumes.h"

#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "platform/files.h"
#include "platform/volume_kinds.h"

namespace pel_app_lib {

// ---- Windows text rules -------------------------------------------------------------------------

namespace windows {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the component that starts at `from`: the next separator (only a backslash in a
// verbatim path) or the end of the text.
size_t component_end(std::string_view path, size_t from, bool verbatim) {
    size_t at = from;
    while (at < path.size() && !(verbatim ? path[at] == '\\' : is_separator(path[at]))) ++at;
    return at;
}

// The length of a server and share pair that starts at `from`, the share left out when it is
// empty; the server's own length (0 when empty) is given too.
size_t server_and_share_end(std::string_view path, size_t from, bool verbatim, size_t& server_length) {
    const size_t server_end = component_end(path, from, verbatim);
    server_length = server_end - from;
    if (server_end >= path.size()) return server_end;
    const size_t share_end = component_end(path, server_end + 1, verbatim);
    return share_end > server_end + 1 ? share_end : server_end;
}

// The length of the path's prefix, or 0 when it has none.
size_t prefix_length(std::string_view path) {
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        if (path.starts_with("\\\\?\\")) {
            const std::string_view rest = path.substr(4);
            size_t server_length = 0;
            if (rest.starts_with("UNC\\")) return server_and_share_end(path, 8, true, server_length);
            // Only an exact drive counts in a verbatim path: "\\?\C:" alone or before a backslash.
            if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
                (rest.size() == 2 || rest[2] == '\\'))
                return 6;
            return component_end(path, 4, true);
        }
        if (path.size() >= 4 && path[2] == '.' && is_separator(path[3])) return component_end(path, 4, false);
        size_t server_length = 0;
        const size_t end = server_and_share_end(path, 2, false, server_length);
        // A UNC prefix needs both names.
        const bool has_share = end > 2 + server_length;
        return server_length > 0 && has_share ? end : 0;
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
    return 0;
}

}  // namespace

std::optional<std::string> volume_root(std::string_view path) {
    const size_t length = prefix_length(path);
    if (length == 0) return std::nullopt;
    std::string root(path.substr(0, length));
    root.push_back('\\');
    return root;
}

bool is_network_final_path(std::string_view final_path) { return final_path.starts_with("\\\\?\\UNC\\"); }

}  // namespace windows

// ---- The mount table ----------------------------------------------------------------------------

namespace {

// The number of the mount point's components when they lead the path's, or -1. Both texts are
// absolute; repeated "/" separate like one.
int leading_components(std::string_view path, std::string_view mount_point) {
    size_t p = 0;
    size_t m = 0;
    int count = 0;
    while (true) {
        while (m < mount_point.size() && mount_point[m] == '/') ++m;
        while (p < path.size() && path[p] == '/') ++p;
        if (m >= mount_point.size()) return count;
        const size_t m_end = std::min(mount_point.find('/', m), mount_point.size());
        const size_t p_end = std::min(path.find('/', p), path.size());
        if (mount_point.substr(m, m_end - m) != path.substr(p, p_end - p)) return -1;
        ++count;
        m = m_end;
        p = p_end;
    }
}

// The mount that holds the absolute `path`: the longest leading mount point, the later of two
// equal ones (it was mounted over the other).
const Mount* mount_of(std::string_view path, const MountTable& mounts) {
    const Mount* best = nullptr;
    int best_count = -1;
    for (const Mount& mount : mounts) {
        if (!mount.mount_point.starts_with('/')) continue;
        const int count = leading_components(path, mount.mount_point);
        if (count >= 0 && count >= best_count) {
            best = &mount;
            best_count = count;
        }
    }
    return best;
}

// The mount point's components joined by single "/", with "/" at both ends.
std::string root_text(std::string_view mount_point) {
    std::string root = "/";
    size_t at = 0;
    while (at < mount_point.size()) {
        while (at < mount_point.size() && mount_point[at] == '/') ++at;
        if (at >= mount_point.size()) break;
        const size_t end = std::min(mount_point.find('/', at), mount_point.size());
        root.append(mount_point.substr(at, end - at));
        root.push_back('/');
        at = end;
    }
    return root;
}

// statfs() magic numbers of file systems that live on another machine: a second opinion when
// the mount table does not list the mount (another mount namespace, say).
bool statfs_says_network(const std::filesystem::path& folder) {
    constexpr std::array<uint64_t, 11> kNetworkMagic = {
        0x6969,      // nfs
        0x517B,      // smbfs
        0xFF534D42,  // cifs
        0xFE534D42,  // smb2 / smb3
        0x5346414F,  // afs (OpenAFS)
        0x6B414653,  // afs (kernel)
        0x00C36400,  // ceph
        0x01021997,  // 9p
        0x564C,      // ncpfs
        0x73757245,  // coda
        0x0BD00BD0,  // lustre
    };
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    const uint64_t magic = uint64_t(uint32_t(info.f_type));
    for (uint64_t known : kNetworkMagic)
        if (magic == known) return true;
    return false;
}

}  // namespace

MountTable parse_mount_table(std::string_view mountinfo) {
    MountTable mounts;
    for (pel_platform::MountEntry& entry : pel_platform::parse_mountinfo(mountinfo))
        mounts.push_back({std::move(entry.mount_point), std::move(entry.fs_type), std::move(entry.source),
                          std::move(entry.root)});
    return mounts;
}

std::string read_host_mount_table() { return pel_platform::read_host_mountinfo(); }

bool is_network_fs_type(std::string_view fs_type) {
    // fuse.gvfsd-fuse: the desktop's own mounts of shares (/run/user/<uid>/gvfs).
    static constexpr std::array<std::string_view, 20> kNetworkTypes = {
        "nfs",   "nfs4",       "cifs",        "smb3",         "smbfs",      "ncpfs",      "afs",
        "ceph",  "glusterfs",  "9p",          "lustre",       "gpfs",       "davfs",      "fuse.sshfs",
        "fuse.rclone", "fuse.davfs2", "fuse.s3fs", "fuse.gcsfuse", "fuse.glusterfs", "fuse.gvfsd-fuse",
    };
    for (std::string_view type : kNetworkTypes)
        if (type == fs_type) return true;
    return false;
}

std::optional<std::string> volume_root(const std::filesystem::path& path, const MountTable& mounts) {
    const std::string_view text = path.native();
    if (!text.starts_with('/')) return std::nullopt;
    const Mount* mount = mount_of(text, mounts);
    return mount == nullptr ? std::string("/") : root_text(mount->mount_point);
}

std::optional<std::string> network_volume_root(const std::filesystem::path& path, VolumeCache& cache) {
    // The file's folder where it really lies: a link on the way may lead onto another volume.
    std::optional<std::filesystem::path> place;
    if (path.native().starts_with('/') && path.has_parent_path())
        if (auto folder = pel_platform::files::canonical_path(path.parent_path())) place = std::move(*folder);
    const auto root = volume_root(place ? *place : path, cache.mounts());
    if (!root) return std::nullopt;
    auto& answers = cache.answers();
    auto known = answers.find(*root);
    if (known == answers.end()) {
        bool network = false;
        // Without its folder, the root as written, judged where it really lies.
        std::optional<std::filesystem::path> judged = place;
        if (!judged)
            if (auto canonical = pel_platform::files::canonical_path(*root)) judged = std::move(*canonical);
        if (judged) {
            const Mount* mount = mount_of(judged->native(), cache.mounts());
            network = (mount != nullptr && is_network_fs_type(mount->fs_type)) || statfs_says_network(*judged);
        }
        known = answers.emplace(*root, network).first;
    }
    if (!known->second) return std::nullopt;
    return *root;
}

namespace {

// The components of `text` joined by single "/"; a leading "/" kept, none at the end.
std::string joined_components(std::string_view text) {
    std::string out;
    if (text.starts_with('/')) out.push_back('/');
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == '/') ++at;
        if (at >= text.size()) break;
        const size_t end = std::min(text.find('/', at), text.size());
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The type and the place on its share of a file below a network mount; none elsewhere.
std::optional<std::pair<std::string_view, std::string>> place_on_share(const std::filesystem::path& path,
                                                                       const MountTable& mounts) {
    if (!path.is_absolute()) return std::nullopt;
    const std::filesystem::path normal = path.lexically_normal();
    const Mount* mount = mount_of(normal.native(), mounts);
    if (mount == nullptr || mount->source.empty() || !is_network_fs_type(mount->fs_type)) return std::nullopt;
    // The components of the path past those of the mount point.
    const int skip = leading_components(normal.native(), mount->mount_point);
    std::string below;
    int index = 0;
    for (const std::filesystem::path& part : normal.relative_path()) {
        if (index++ < skip || part.empty()) continue;
        below.push_back('/');
        below.append(part.native());
    }
    return std::pair{std::string_view(mount->fs_type), joined_components(mount->source + "/" + mount->root + below)};
}

}  // namespace

bool one_file_by_share(const std::filesystem::path& a, const std::filesystem::path& b, const MountTable& mounts) {
    const auto one = place_on_share(a, mounts);
    if (!one) return false;
    const auto other = place_on_share(b, mounts);
    return other && *one == *other;
}

bool may_show_a_share_twice(const MountTable& mounts) {
    std::unordered_map<std::string_view, int> network;
    for (const Mount& mount : mounts)
        if (is_network_fs_type(mount.fs_type) && ++network[mount.fs_type] > 1) return true;
    return false;
}

bool is_network_path(const std::filesystem::path& path, VolumeCache& cache) {
    return network_volume_root(path, cache).has_value();
}

}  // namespace pel_app_lib
