#include "platform/remove.h"

#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace pel_platform {
namespace {

Status os_failure(int error_number) { return unexpected(files::os_error_text(error_number)); }

}  // namespace

Status remove_file_forced(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return {};
    const int removal_error = errno;
    if (removal_error != EACCES && removal_error != EPERM) return os_failure(removal_error);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return os_failure(errno);
    if (st.st_mode & S_IWUSR) return os_failure(removal_error);
    if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return os_failure(errno);
    if (::unlink(path.c_str()) == 0) return {};
    return os_failure(errno);
}

Status remove_tree(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) return os_failure(ec.value());
    return {};
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return os_failure(errno);
    return {};
}

Status create_hard_link(const std::filesystem::path& new_name,
                        const std::filesystem::path& existing) {
    if (::link(existing.c_str(), new_name.c_str()) != 0) return os_failure(errno);
    return {};
}

}  // namespace pel_platform
