// The files an exact or blurry scan works on, gathered from the scan's source folders and extra
// files.
#pragma once

#include "platform/expected.h"
#include "platform/files.h"
#include "src/commands/wire_records.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

namespace pel_app_lib {

// The files in scope of every enabled source folder, in `folders` order, then those of `files`
// that are regular files in scope, each file once, at its first place (equal path_key).
//
// A source folder is walked depth first: a folder's own files in listing order come before the
// contents of any of its subfolders, and the subfolder listed last is walked first. Subfolders
// are walked only when the source folder includes them. Symbolic links met in a folder are
// neither followed nor collected; FIFOs, sockets and devices are never kept nor opened. Excluded
// paths are skipped, a source folder that is excluded yields nothing.
//
// Paths are the source folder's path joined with the names met on the way down, or the text of
// `files` unchanged. Nothing fails and nothing is logged: what cannot be listed or read is left
// out. The cancel flag is read before each enabled source folder (set: the collection so far
// is returned) and before each folder of a walk (set: that source folder is abandoned).
std::vector<std::filesystem::path> collect_scan_files(const ScanParams& params,
                                                      const std::atomic<bool>& cancel);

// Lists a folder for the collection: every entry but "." and "..", in the order the system lists
// them, with its kind as a link itself shows it (size and time are not filled in). `follow_link`
// is false for the subfolders of a walk: one replaced by a link since it was listed is then not
// followed.
using FolderKindLister = std::function<pel_platform::Expected<
    std::vector<pel_platform::files::ListedEntry>>(const std::filesystem::path& folder, bool follow_link)>;

// The same collection with folders listed through `lister` (tests make a listing fail or raise
// the flag part-way).
std::vector<std::filesystem::path> collect_scan_files(const ScanParams& params,
                                                      const std::atomic<bool>& cancel,
                                                      const FolderKindLister& lister);

}  // namespace pel_app_lib
