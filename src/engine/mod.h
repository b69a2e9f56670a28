// Group emission: one raw group of paths, found by the exact or the similar method, turned into
// the group the user sees (repeats removed, every file analysed, the best photo first, the others
// proposed for deletion) and handed to the page and to the scan's answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "quillet_core/src/tools/similar_images/hashing.h"
#include "src/commands/events.h"
#include "src/commands/wire_records.h"
#include "src/engine/analysis.h"

namespace pel_app_lib {

class AnalysisCache;
class EntryKeys;

// The finished groups of one scan, in the order they were finished.
struct FinishedGroups {
    std::mutex mutex;
    std::vector<PhotoGroup> groups;
};

// What the scan job hands the engine for one scan; it owns everything referred to here.
struct GroupSink {
    const std::atomic<bool>& cancel_flag;
    std::atomic<uint64_t>& group_counter;  // 0 when the scan starts
    ThumbnailCache& thumbnails;
    EventSink& events;
    FinishedGroups& groups;
    // The roads into the decoders; empty: analyze_photo_quietly and the search's own hashing, in
    // this process.
    QuietPhotoAnalyzer analyze = {};
    quillet_core::FileHasher hash_file = {};
    // Called with each group just before its event goes out: the page may act on a group as
    // soon as it arrives.
    std::function<void(const PhotoGroup&)> before_send = {};
    // The kept analyses put in front of the analyser; none: every photo is analysed.
    AnalysisCache* analyses = nullptr;
    // The scan's entry keys, which its walk filled (find_groups sets them); none: each emitter
    // keys its groups' paths with keys of its own.
    EntryKeys* entry_keys = nullptr;
};

// What every record of an analysed file carries, whatever the scan: the file's path, facts,
// measures, thumbnail and metadata summary. The id is left empty, isBest and marked false.
PhotoRecord analysed_file_record(const AnalyzedPhoto& photo);

// The record of one analysed file at position `position` of group `group_number`; `is_best`
// marks the group's best photo, and every other file that decoded is proposed for deletion.
PhotoRecord photo_record(const AnalyzedPhoto& photo, uint64_t group_number, size_t position, bool is_best);

// Called from the scan job's thread, one call at a time; only the analyses run on the pool.
// Group numbers, ids, the best photo and the order never depend on thread timing.
void emit_group(GroupSink& sink, std::vector<std::filesystem::path> paths);

// The scan's answer: the groups in list order, the files beyond the first of each group
// (`totalDuplicates`) and the bytes of every marked file (`spaceToSaveBytes`).
ScanResult scan_result_of(std::vector<PhotoGroup> groups);

}  // namespace pel_app_lib
