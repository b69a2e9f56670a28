/*
 * Host defaults for what a deletion asks of the system: finding a folder's Trash and the place of
 * the aside journal. A Trash refusal is turned into the program's own reason when it has one, with
 * the system's text sent to the log.
 */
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
}  // namespace

pel_platform::Expected<pel_platform::TrashFolder> trash_for_folder(const pel_platform::FolderHandle& folder,
                                                                  const std::filesystem::path& folder_path,
                                                                  const std::filesystem::path& for_file) {
    auto trash = pel_platform::TrashFolder::for_folder(folder, folder_path);
    if (trash) return std::move(*trash);
    pel_platform::TrashRefusal refusal = std::move(trash.error());
    // A mounted folder is checked before a missing Trash, so a refusal that sets both flags is
    // reported as another volume.
    if (refusal.mounted_folder) {
        PEL_LOG_WARN(kTarget, "the Trash takes nothing from the mounted folder of {}: {}",
                     pel_platform::utf8_lossy(for_file.native()), refusal.text);
        return pel_platform::unexpected(std::string(kTrashOtherVolumeReason));
    }
    // Any other refusal keeps the system's own text, which trash_failure_code then maps to
    // trash-failed.
    if (!refusal.no_trash) return pel_platform::unexpected(std::move(refusal.text));
    PEL_LOG_WARN(kTarget, "no Trash on the volume of {}: {}", pel_platform::utf8_lossy(for_file.native()), refusal.text);
    return pel_platform::unexpected(std::string(kNoTrashReason));
}

std::filesystem::path host_aside_journal_file() {
    const auto base = pel_platform::folders::local_app_data();
    // With no data folder known, the empty path is returned and no journal location is given.
    if (!base) return {};
    return *base / "com.tollbeck.pelisto" / "delete-journal";
}

}  // namespace pel_app_lib
