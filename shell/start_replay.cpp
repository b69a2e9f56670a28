/*
 * Replays the delete journal at start and turns each file it left aside into an entry giving its
 * folder, its name and the name it sits under. A thread runs this beside the window, adds the
 * entries to the shared list and tells the page.
 */
#include "shell/start_replay.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/log.h"
#include "src/commands/delete_proof.h"
#include "src/commands/delete_system.h"

namespace pel_shell {

// Each left-aside entry of the host's journal becomes one file, in the journal's order.
std::vector<pel_app_lib::LeftAsideFile> replay_journal_at_start() {
    const pel_app_lib::JournalReplay replay = pel_app_lib::replay_delete_journal(pel_app_lib::host_aside_journal_file());
    std::vector<pel_app_lib::LeftAsideFile> files;
    files.reserve(replay.left.size());
    for (const pel_platform::LeftAside& left : replay.left) {
        // A file that went into the Trash is named by its place there.
        if (left.entry.trash)
            files.push_back({std::filesystem::path(left.entry.trash->trash) / "files", left.entry.name,
                             left.entry.trash->name, left.seen, left.gone});
        else
            files.push_back({std::filesystem::path(left.entry.folder), left.entry.name, left.entry.aside, left.seen, left.gone});
    }
    return files;
}

std::thread replay_beside_window(JournalReplay replay, pel_app_lib::LeftAsideFiles& left,
                                 pel_app_lib::EventSink& events) {
    // The list and the sink are held by reference: run detaches this thread, so both must outlive
    // it.
    return std::thread([replay = std::move(replay), &left, &events] {
        std::vector<pel_app_lib::LeftAsideFile> files;
        try {
            files = replay();
        } catch (const std::exception& e) {
            // Whatever it did not reach stays in the journal for a later start.
            PEL_LOG_ERROR("pel_shell", "the delete journal's replay stopped: {}", e.what());
            return;
        }
        PEL_LOG_INFO("pel_shell", "the delete journal's replay ended: {} file(s) left aside", files.size());
        if (files.empty()) return;
        for (auto& file : files) left.add(std::move(file));
        std::string list;
        // The event carries the whole list after these additions, not only this replay's files.
        pel_app_lib::serialize_left_aside(left.list(), list);
        events.emit(pel_app_lib::kLeftAsideEvent, std::move(list));
    });
}

}  // namespace pel_shell
