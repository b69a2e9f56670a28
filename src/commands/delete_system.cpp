#include "src/commands/delete_system.h"

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/trash.h"
#include "platform/utf8.h"
#include "src/commands/delete_report.h"

namespace pel_app_lib {
namespace {
constexpr std::string_view kTarget = "pel_app_lib::commands";
}

pel_platform::Status move_to_trash_or_refuse(const std::filesystem::path& path) {
    auto trashed = pel_platform::trash_entry(path);
    if (trashed) return {};
    pel_platform::TrashRefusal refusal = trashed.error();
    if (refusal.mounted_folder) {
        PEL_LOG_WARN(kTarget, "the Trash takes nothing from the mounted folder of {}: {}",
                     pel_platform::utf8_lossy(path.native()), refusal.text);
        return pel_platform::unexpected(std::string(kTrashOtherVolumeReason));
    }
    if (!refusal.no_trash) return pel_platform::unexpected(std::move(refusal.text));
    PEL_LOG_WARN(kTarget, "no Trash on the volume of {}: {}", pel_platform::utf8_lossy(path.native()), refusal.text);
    return pel_platform::unexpected(std::string(kNoTrashReason));
}

std::filesystem::path host_aside_journal_file() {
    const auto base = pel_platform::folders::local_app_data();
    if (!base) return {};
    return *base / "com.tollbeck.pelisto" / "delete-journal";
}

}  // namespace pel_app_lib
