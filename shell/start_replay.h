// The start's replay of the delete journal, beside the window: the files an earlier run left
// aside go back under their own names while the page loads and answers, and a volume that does
// not answer holds neither the window nor a second start.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "src/commands/deletions.h"
#include "src/commands/events.h"

namespace pel_shell {

// What the replay could not put back, for the user to see.
using JournalReplay = std::function<std::vector<pel_app_lib::LeftAsideFile>()>;

// The replay of this user's journal as the program does it at start.
std::vector<pel_app_lib::LeftAsideFile> replay_journal_at_start();

// Starts `replay` on a thread of its own and returns it at once. When the replay ends, the log says
// so ("the delete journal's replay ended"), each file it left is added to `left` and, where there
// was one, `events` hears the whole list (`left-aside`).
// The caller detaches it: a replay held by a volume that never answers ends with the process.
std::thread replay_beside_window(JournalReplay replay, pel_app_lib::LeftAsideFiles& left,
                                 pel_app_lib::EventSink& events);

}  // namespace pel_shell
