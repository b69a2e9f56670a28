// What a deletion asks of the system, the host's by default. Tests replace single members to see
// a file vanish at a chosen moment, to act between two steps of the proof, or to give their own
// mount table and journal.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/folder_handle.h"
#include "platform/trash.h"
#include "src/commands/presence.h"
#include "src/commands/volumes.h"

namespace pel_app_lib {

// The moments of one file's removal that a test may act at.
enum class DeleteStep {
    BeforeAside,    // checked, about to be moved aside
    Aside,          // moved aside, before the copy its group keeps is looked at
    BeforeRemoval,  // every check passed; the removal comes next
};

// A file under its aside name in `folder`, to go into `trash` under that name; `path` is its own
// path as the Trash records it.
struct TrashRequest {
    const pel_platform::TrashFolder& trash;
    const pel_platform::FolderHandle& folder;
    std::string_view aside;
    const std::filesystem::path& path;
};

// The Trash for the files of a folder (absolute, as held): a volume without a Trash, and a folder
// mounted here from another volume, are refused in the program's words, and the system's own
// text goes to the log.
pel_platform::Expected<pel_platform::TrashFolder> trash_for_folder(const pel_platform::FolderHandle& folder,
                                                                  const std::filesystem::path& folder_path,
                                                                  const std::filesystem::path& for_file);
// Its info file written exclusively, then the file moved in from its aside name: nothing is ever
// put back under its own name first, which another file may hold by then.
pel_platform::Status trash_aside_file(const TrashRequest& request);
// unlinkat() of the aside name; where that is refused and the file lacks its owner-write bit (the
// counterpart of a read-only attribute), the bit is added and the file removed once more, its
// mode put back if that fails too.
pel_platform::Status remove_aside_file(const pel_platform::FolderHandle& folder, std::string_view aside);

// The journal of files moved aside: "delete-journal" in the application's data folder; empty
// when no data folder is known.
std::filesystem::path host_aside_journal_file();

struct DeleteSystem {
    std::function<Presence(const std::filesystem::path&)> probe = probe_presence;
    // Given the file's folder and its aside name.
    std::function<pel_platform::Status(const pel_platform::FolderHandle&, std::string_view)> remove_permanently =
        remove_aside_file;
    // Given the file under its aside name and the Trash of its volume.
    std::function<pel_platform::Status(const TrashRequest&)> move_to_trash = trash_aside_file;
    // The mount table text, read once per job.
    std::function<std::string()> mount_table_text = read_host_mount_table;
    // Called at each step of each file's removal, with the path as received.
    std::function<void(DeleteStep, const std::filesystem::path&)> checkpoint = [](DeleteStep, const std::filesystem::path&) {};
    // Where the moves aside are recorded.
    std::function<std::filesystem::path()> journal_file = host_aside_journal_file;
    // How long a look at a copy a group keeps may go unanswered before that copy counts as
    // giving no answer (a volume that hangs).
    std::chrono::milliseconds kept_look_bound{10'000};
};

}  // namespace pel_app_lib
