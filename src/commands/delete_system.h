// What a deletion asks of the system, the host's by default. Tests replace single members to see
// a file vanish at a chosen moment, to act between two steps of the proof, to answer a system
// call as a volume of their choice does, or to give their own mount table and journal.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/folder_handle.h"
#include "platform/system_calls.h"
#include "platform/trash.h"
#include "src/commands/presence.h"
#include "src/commands/volumes.h"

namespace pel_app_lib {

// The moments of one file's removal that a test may act at.
enum class DeleteStep {
    BeforeAside,    // checked, about to be moved (into the Trash, or aside for good)
    Aside,          // moved and checked against the scan, before the copy its group keeps is looked at
    BeforeRemoval,  // every check passed; the removal (or the end of the proof in the Trash) comes next
};

// The Trash for the files of a folder (absolute, as held): a volume without a Trash, and a folder
// mounted here from another volume, are refused in the program's words, and the system's own
// text goes to the log.
pel_platform::Expected<pel_platform::TrashFolder> trash_for_folder(const pel_platform::FolderHandle& folder,
                                                                  const std::filesystem::path& folder_path,
                                                                  const std::filesystem::path& for_file);
// The journal of files moved aside: "delete-journal" in the application's data folder; empty
// when no data folder is known.
std::filesystem::path host_aside_journal_file();

struct DeleteSystem {
    std::function<Presence(const std::filesystem::path&)> probe = probe_presence;
    // The system calls the way out acts by, on the file's folder and its Trash (outliving the
    // jobs that use them).
    const pel_platform::SystemCalls* calls = &pel_platform::host_calls();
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
