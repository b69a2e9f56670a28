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
//   6. `failed`: no file of its group outside the received paths is still the scan's (a second
//      path to the file itself, through a folder mounted twice, is no copy), and it stays: the
//      last copy of a photo is never removed;
//   7. on a network volume: removed permanently (`deleted` and `permanent`), else to the trash
//      (`deleted`); a failed removal is `missing` when the file is gone after it, else `failed`
//      with the removal's error text.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "platform/remove.h"
#include "platform/trash.h"
#include "src/commands/app_handle.h"
#include "src/commands/presence.h"
#include "src/commands/sent_paths.h"
#include "src/commands/volumes.h"

namespace pel_app_lib {

struct DeleteFailure {
    std::string path;
    std::string reason;

    bool operator==(const DeleteFailure&) const = default;
};

// Every text is the path as received. A received path lands in at most one of `deleted`,
// `missing` and `failed`; `permanent` holds the paths of `deleted` that were removed permanently.
// Each list keeps the order of the received paths.
struct DeleteReport {
    std::vector<std::string> deleted;
    std::vector<std::string> permanent;
    std::vector<std::string> missing;
    std::vector<DeleteFailure> failed;

    bool operator==(const DeleteReport&) const = default;
};

// The reason of a file that is not the one the scan saw.
inline constexpr std::string_view kChangedSinceScanReason = "file changed since the scan — not deleted";
// The reason of a path that no scan of this run has sent to the page.
inline constexpr std::string_view kNotSentReason = "not in this scan's results — not deleted";
// The reasons of a file of a group none of whose other files is still on disk as the scan saw it:
// all of them are gone, or one at least is there but changed.
inline constexpr std::string_view kKeptPhotoGoneReason =
    "the photo kept in this group is no longer on disk — not deleted";
inline constexpr std::string_view kKeptPhotoChangedReason =
    "the photo kept in this group has changed since the scan — not deleted";
// The reason of a file on a volume without a Trash (a tmpfs, a system mount).
inline constexpr std::string_view kNoTrashReason =
    "this volume has no Trash, so the file stayed where it is — not deleted";

// The trash as deletion uses it: a volume without a Trash is refused in the program's words, and
// the desktop's own text goes to the log.
pel_platform::Status move_to_trash_or_refuse(const std::filesystem::path& path);

// {"deleted":[...],"permanent":[...],"missing":[...],"failed":[{"path":...,"reason":...}]},
// without white space.
void serialize_delete_report(const DeleteReport& report, std::string& out);

// What the deletion asks of the system, the host's by default. Tests replace single members to
// see a file vanish at a chosen moment or to give their own mount table.
struct DeleteSystem {
    std::function<Presence(const std::filesystem::path&)> probe = probe_presence;
    std::function<pel_platform::Status(const std::filesystem::path&)> remove_permanently =
        pel_platform::remove_file_forced;
    std::function<pel_platform::Status(const std::filesystem::path&)> move_to_trash = move_to_trash_or_refuse;
    // The mount table text, read once per job.
    std::function<std::string()> mount_table_text = read_host_mount_table;
};

// Runs on the caller's thread, one path after another. Writes the refusal and repeat warnings.
// One job runs at a time in the process: a second waits for the first, and its checks see what
// the first removed.
DeleteReport delete_job(std::span<const std::string> paths, const SentPaths& sent,
                        const DeleteSystem& system = {});

// The summary after a job: the counts of every outcome, the missing warning, the permanent
// warning, then a warning for each failure with its reason.
void log_delete_summary(const DeleteReport& report);

// The command body: reads `paths`, runs the job on a thread of its own against `sent`, the
// records of the scan the request comes from, logs the summary and answers the report's JSON; or
// the argument's error text, or "delete task: {e}" when the job did not finish (what it removed
// before stays removed).
pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentPaths& sent, const nlohmann::json& args,
                                                  const DeleteSystem& system = {});

// The command as the page sends it: `scanId` names the scan whose results the paths come from. A
// request whose scan is not kept (no id, an unknown one, or one dropped since) is judged against
// no records: every path is refused as not in the scan's results.
pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentScans& scans, const nlohmann::json& args,
                                                  const DeleteSystem& system = {});

}  // namespace pel_app_lib
