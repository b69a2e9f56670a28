// The command `delete_marked`: removes the marked files the user confirmed, each to the trash, or
// permanently when it lies on a network share (there is no trash there). Every path is handled on
// its own, in the order received, and no failure of one stops the others. A path is removed only
// when this run's scans sent it to the page and the file is still the one they saw, and, for a
// file of a group, when a file of its group that is not to be deleted is still the one they saw.
//
// Per path, in this order:
//   1. refused, with a warning and in no list: an excluded path;
//   2. `failed`, with a warning: a path no scan has sent (a repeat of its text is skipped);
//   3. skipped, with a warning and in no list: a repeat (by path key) of a sent path met before;
//   4. `missing`: nothing there now;
//   5. `failed`: the file changed since the scan (or cannot be compared with it), and stays;
//   6. `failed`: the file is the root of a mount (a file bind-mounted over another name shows
//      the mounted file, and is no copy of it);
//   7. `failed`: every file of its group was received; or no file of its group outside the
//      received paths is still the scan's and another file (a second path to the file itself,
//      through a folder mounted twice or an overlay and its own layer, is no copy, nor is a kept
//      file that is a mount's root), and it stays: the last copy of a photo is never removed. A
//      kept copy whose volume does not answer within the bound counts as none, and the job goes
//      on with the next path;
//   8. the proof by the act (delete_proof.h): moved aside, a kept copy still standing and the
//      moved file still the scan's, else put back and `failed`; a file that could not be put
//      back is added to the files left aside;
//   9. on a network volume: removed permanently (`deleted` and `permanent`), else to the trash
//      (`deleted`); a failed removal is `missing` when the file is gone after it, else `failed`
//      with the removal's error text.
// Every look of the job (at the file's folder and at the file, at its kept copies, at its volume's
// kind) runs in the deletions' bounded room, each within `DeleteSystem::kept_look_bound`: a file
// whose own volume gives no answer in time is `failed` as such (`volume-no-answer`) and stays,
// and the room refuses that volume's later looks at once while the first still waits.
// Each failure carries its refusal code (delete_report.h). The command body tells the page how
// many of the paths are handled now and then while it runs (events.h, `delete-progress`).
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "src/commands/app_handle.h"
#include "src/commands/delete_report.h"
#include "src/commands/delete_system.h"
#include "src/commands/deletions.h"
#include "src/commands/sent_paths.h"

namespace pel_app_lib {

// Runs on the caller's thread, one path after another. Writes the refusal and repeat warnings.
// Jobs of one `deletions` that meet in a group take turns at it, file by file: a job waits for
// another only while that one acts on a file of a group it is about to act on, and its checks
// then see what the other removed. A job stops before its next file once `deletions` closes.
DeleteReport delete_job(std::span<const std::string> paths, const SentPaths& sent, Deletions& deletions,
                        const DeleteSystem& system = {});

// The command body: reads `paths`, runs the job on a thread of its own against `sent`, the
// records of the scan the request comes from, logs the summary and answers the report's JSON; or
// the argument's error text, or "delete task: {e}" when the job did not finish (what it removed
// before stays removed). When the job left files aside, the event `left-aside` carries the whole
// list of them.
pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentPaths& sent, Deletions& deletions,
                                                  const nlohmann::json& args, const DeleteSystem& system = {});

// The command as the page sends it: `scanId` names the scan whose results the paths come from. A
// request whose scan is not kept (no id, an unknown one, or one dropped since) is judged against
// no records: every path is refused as not in the scan's results.
pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentScans& scans, Deletions& deletions,
                                                  const nlohmann::json& args, const DeleteSystem& system = {});

}  // namespace pel_app_lib
