#include "src/commands/delete_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/delete_report.h"

namespace pel_app_lib {
namespace {
constexpr std::string_view kTarget = "pel_app_lib::commands";
constexpr std::string_view kLeadIn = "Cannot move to trash: ";
}  // namespace

pel_platform::Expected<pel_platform::TrashFolder> trash_for_folder(const pel_platform::FolderHandle& folder,
                                                                  const std::filesystem::path& folder_path,
                                                                  const std::filesystem::path& for_file) {
    auto trash = pel_platform::TrashFolder::for_folder(folder, folder_path);
    if (trash) return std::move(*trash);
    pel_platform::TrashRefusal refusal = std::move(trash.error());
    if (refusal.mounted_folder) {
        PEL_LOG_WARN(kTarget, "the Trash takes nothing from the mounted folder of {}: {}",
                     pel_platform::utf8_lossy(for_file.native()), refusal.text);
        return pel_platform::unexpected(std::string(kTrashOtherVolumeReason));
    }
    if (!refusal.no_trash) return pel_platform::unexpected(std::move(refusal.text));
    PEL_LOG_WARN(kTarget, "no Trash on the volume of {}: {}", pel_platform::utf8_lossy(for_file.native()), refusal.text);
    return pel_platform::unexpected(std::string(kNoTrashReason));
}

pel_platform::Status trash_aside_file(const TrashRequest& request) {
    namespace files = pel_platform::files;
    if (auto info = request.trash.write_info(request.aside, request.path); !info)
        return pel_platform::unexpected(std::string(kLeadIn) + "its Trash entry: " + files::os_error_text(info.error()));
    if (auto moved = request.trash.move_in(request.folder, request.aside, request.aside); !moved) {
        (void)request.trash.remove_info_without_file(request.aside, request.path);
        return pel_platform::unexpected(std::string(kLeadIn) + files::os_error_text(moved.error()));
    }
    return {};
}

pel_platform::Status remove_aside_file(const pel_platform::FolderHandle& folder, std::string_view aside) {
    namespace files = pel_platform::files;
    const std::string name(aside);
    if (::unlinkat(folder.fd(), name.c_str(), 0) == 0) return {};
    const int error = errno;
    struct stat st {};
    if ((error != EACCES && error != EPERM) || ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR))
        return pel_platform::unexpected(files::os_error_text(error));
    if (::fchmodat(folder.fd(), name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
        return pel_platform::unexpected(files::os_error_text(error));
    if (::unlinkat(folder.fd(), name.c_str(), 0) == 0) return {};
    const int again = errno;
    if (::fchmodat(folder.fd(), name.c_str(), st.st_mode & 07777, 0) != 0) {
        // Left writable: the file is still there, which is what counts.
    }
    return pel_platform::unexpected(files::os_error_text(again));
}

std::filesystem::path host_aside_journal_file() {
    const auto base = pel_platform::folders::local_app_data();
    if (!base) return {};
    return *base / "com.tollbeck.pelisto" / "delete-journal";
}

}  // namespace pel_app_lib
