// What a deletion answers: the outcome of every path, each refusal with its code and its reason
// in the program's words, and the summary lines the command logs after the job.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pel_app_lib {

struct DeleteFailure {
    std::string path;
    std::string reason;
    std::string code;  // one of the refusal codes below; the page words the refusal by it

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

// The refusal codes, and the reasons that are the program's own.
namespace delete_code {
inline constexpr std::string_view kNotInScan = "not-in-scan";
inline constexpr std::string_view kChangedSinceScan = "changed-since-scan";
inline constexpr std::string_view kCannotCompare = "cannot-compare";
inline constexpr std::string_view kKeptCopyGone = "kept-copy-gone";
inline constexpr std::string_view kKeptCopyChanged = "kept-copy-changed";
inline constexpr std::string_view kSameFileTwice = "same-file-twice";
inline constexpr std::string_view kPathChanged = "path-changed";
inline constexpr std::string_view kNotPutBack = "not-put-back";
inline constexpr std::string_view kNoTrash = "no-trash";
inline constexpr std::string_view kTrashOtherVolume = "trash-other-volume";
inline constexpr std::string_view kTrashFailed = "trash-failed";
inline constexpr std::string_view kRemoveFailed = "remove-failed";
inline constexpr std::string_view kNotMovedAside = "not-moved-aside";
inline constexpr std::string_view kKeptCopyNoAnswer = "kept-copy-no-answer";
inline constexpr std::string_view kWholeGroupMarked = "whole-group-marked";
inline constexpr std::string_view kTrashEntryFailed = "trash-entry-failed";
inline constexpr std::string_view kTrashMoveFailed = "trash-move-failed";
inline constexpr std::string_view kLeftInTrash = "left-in-trash";
inline constexpr std::string_view kVolumeNoAnswer = "volume-no-answer";
// Every code above: the page words each of them.
inline constexpr std::array kAll = {kNotInScan,     kChangedSinceScan, kCannotCompare, kKeptCopyGone,
                                    kKeptCopyChanged, kSameFileTwice, kPathChanged,   kNotPutBack,
                                    kNoTrash,       kTrashOtherVolume, kTrashFailed,   kRemoveFailed,
                                    kNotMovedAside, kKeptCopyNoAnswer, kWholeGroupMarked, kTrashEntryFailed,
                                    kTrashMoveFailed, kLeftInTrash, kVolumeNoAnswer};
}  // namespace delete_code

// A path that no scan of this run has sent to the page.
inline constexpr std::string_view kNotSentReason = "not in this scan's results — not deleted";
// A file that is not the one the scan saw.
inline constexpr std::string_view kChangedSinceScanReason = "file changed since the scan — not deleted";
// A file of a group none of whose other files is still on disk as the scan saw it: all of them
// are gone, or one at least is there but changed.
inline constexpr std::string_view kKeptPhotoGoneReason =
    "the photo kept in this group is no longer on disk — not deleted";
inline constexpr std::string_view kKeptPhotoChangedReason =
    "the photo kept in this group has changed since the scan — not deleted";
// The file and the copy its group keeps are one file: moving the one aside took the other away.
inline constexpr std::string_view kSameFileTwiceReason = "the same file reached by two paths — not deleted";
// The path came to name another file, or its folder another folder, while it was checked.
inline constexpr std::string_view kPathChangedReason =
    "the file at this path was replaced while it was checked — not deleted";
// A volume without a Trash (a tmpfs, a system mount).
inline constexpr std::string_view kNoTrashReason =
    "this volume has no Trash, so the file stayed where it is — not deleted";
// A folder of a file system mounted here by itself (a bind mount): the Trash takes nothing from it.
inline constexpr std::string_view kTrashOtherVolumeReason =
    "this folder is another volume mounted here, and the Trash cannot take files from it — not deleted";

// Every file of the group was asked to go: the last copy of a photo is never removed.
inline constexpr std::string_view kWholeGroupMarkedReason =
    "every file of this group was marked, and one must be kept — not deleted";
// The volume of every copy the group keeps gave no answer in time.
inline constexpr std::string_view kKeptCopyNoAnswerReason =
    "the volume of the photo kept in this group does not answer — not deleted";
// The marked file's own volume gave no answer in time: nothing was done to the file.
inline constexpr std::string_view kVolumeNoAnswerReason = "the volume of this file does not answer — not deleted";

std::string cannot_compare_reason(std::string_view error);
// The file could not be renamed within its folder, so no kept copy could be proved another file.
std::string not_moved_aside_reason(std::string_view error);
std::string not_put_back_reason(std::string_view aside_name);
// The Trash's steps: its info file for the file could not be written, or the file not moved in.
std::string trash_entry_failed_reason(std::string_view error);
std::string trash_move_failed_reason(std::string_view error);
// Checked in the Trash and refused, the file could not come back out: its own name is taken.
std::string left_in_trash_reason(std::string_view trash_name);

// The code of a refusal of the trash step, by its reason: the program's own words for a volume
// without a Trash and for a mounted folder, else the Trash's own refusal.
std::string_view trash_failure_code(std::string_view reason);

// {"deleted":[...],"permanent":[...],"missing":[...],"failed":[{"path":...,"reason":...,"code":...}]},
// without white space.
void serialize_delete_report(const DeleteReport& report, std::string& out);

// The summary after a job: the counts of every outcome, the missing warning, the permanent
// warning, then a warning for each failure with its reason.
void log_delete_summary(const DeleteReport& report);
// The line of a job cut short by the closing: how many of its paths it did not handle.
void log_delete_not_handled(size_t not_handled);

}  // namespace pel_app_lib
