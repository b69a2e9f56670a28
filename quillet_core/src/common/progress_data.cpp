/*
 * Describes the scan stages that progress records report and checks each record for consistency. A
 * constant table, looked up by the ScanStage value, gives each stage its name, its step index
 * within its tool's run, and the tool that owns it, if any. Tool and checking method names come
 * from similar arrays indexed by the enum values. max_stage_index gives the last step index for
 * each tool, and check_progress_record tests a record against these tables. It stops through
 * pel_platform::fatal on contradictions and only logs byte counts that overrun.
 */
#include "quillet_core/src/common/progress_data.h"

#include "platform/fatal.h"
#include "platform/log.h"

#include <fmt/format.h>

#include <array>

namespace quillet_core {
namespace {

constexpr std::string_view target = "quillet_core::common::progress_data";

struct StageInfo {
    std::string_view name;
    uint8_t index;
    std::optional<ToolType> tool;
};

constexpr std::optional<ToolType> any = std::nullopt;

// Entries must follow ScanStage's declaration order, because info looks a stage up by its numeric
// value. For Duplicate the indices run from 1, pre-hash cache loading, to 6, cache saving, which
// is the maximum that max_stage_index returns for that tool.
constexpr std::array<StageInfo, scan_stage_count> stages{{
    {"DeletingFiles", 0, any},
    {"RenamingFiles", 0, any},
    {"MovingFiles", 0, any},
    {"HardlinkingFiles", 0, any},
    {"SymlinkingFiles", 0, any},
    {"OptimizingVideos", 0, any},
    {"CleaningExif", 0, any},
    {"CollectingFiles", 0, any},
    {"DuplicateCacheSaving", 6, ToolType::Duplicate},
    {"DuplicateCacheLoading", 4, ToolType::Duplicate},
    {"DuplicatePreHashCacheSaving", 3, ToolType::Duplicate},
    {"DuplicatePreHashCacheLoading", 1, ToolType::Duplicate},
    {"DuplicateScanningName", 0, ToolType::Duplicate},
    {"DuplicateScanningSizeName", 0, ToolType::Duplicate},
    {"DuplicateScanningSize", 0, ToolType::Duplicate},
    {"DuplicatePreHashing", 2, ToolType::Duplicate},
    {"DuplicateFullHashing", 5, ToolType::Duplicate},
    {"SameMusicCacheSavingTags", 3, ToolType::SameMusic},
    {"SameMusicCacheLoadingTags", 1, ToolType::SameMusic},
    {"SameMusicCacheSavingFingerprints", 6, ToolType::SameMusic},
    {"SameMusicCacheLoadingFingerprints", 4, ToolType::SameMusic},
    {"SameMusicReadingTags", 2, ToolType::SameMusic},
    {"SameMusicCalculatingFingerprints", 5, ToolType::SameMusic},
    {"SameMusicComparingTags", 4, ToolType::SameMusic},
    {"SameMusicComparingFingerprints", 7, ToolType::SameMusic},
    {"SimilarImagesCalculatingHashes", 1, ToolType::SimilarImages},
    {"SimilarImagesComparingHashes", 2, ToolType::SimilarImages},
    {"SimilarVideosCalculatingHashes", 1, ToolType::SimilarVideos},
    {"SimilarVideosCreatingThumbnails", 2, ToolType::SimilarVideos},
    {"BrokenFilesChecking", 1, ToolType::BrokenFiles},
    {"BadExtensionsChecking", 1, ToolType::BadExtensions},
    {"BadNamesChecking", 1, ToolType::BadNames},
    {"ExifRemoverCacheLoading", 1, ToolType::ExifRemover},
    {"ExifRemoverExtractingTags", 2, ToolType::ExifRemover},
    {"ExifRemoverCacheSaving", 3, ToolType::ExifRemover},
    {"VideoOptimizerCreatingThumbnails", 2, ToolType::VideoOptimizer},
    {"VideoOptimizerProcessingVideos", 1, ToolType::VideoOptimizer},
}};

// at() throws std::out_of_range for a value beyond the table rather than reading past it.
const StageInfo& info(ScanStage stage) { return stages.at(static_cast<size_t>(stage)); }

}  // namespace

std::string_view scan_stage_name(ScanStage stage) { return info(stage).name; }

std::string_view tool_type_name(ToolType tool) {
    // Order must match ToolType, with None last at position 14.
    static constexpr std::array<std::string_view, 15> names{
        "Duplicate", "EmptyFolders", "EmptyFiles", "InvalidSymlinks", "BrokenFiles",
        "BadExtensions", "BadNames", "BigFile", "SameMusic", "SimilarImages",
        "SimilarVideos", "TemporaryFiles", "ExifRemover", "VideoOptimizer", "None"};
    return names.at(static_cast<size_t>(tool));
}

std::string_view checking_method_name(CheckingMethod method) {
    // Order must match CheckingMethod.
    static constexpr std::array<std::string_view, 7> names{
        "None", "Name", "SizeName", "Size", "Hash", "AudioTags", "AudioContent"};
    return names.at(static_cast<size_t>(method));
}

uint8_t stage_index(ScanStage stage) { return info(stage).index; }

std::optional<ToolType> stage_tool(ScanStage stage) { return info(stage).tool; }

uint8_t max_stage_index(ToolType tool, CheckingMethod method) {
    switch (tool) {
        case ToolType::Duplicate: return 6;
        case ToolType::EmptyFolders:
        case ToolType::EmptyFiles:
        case ToolType::InvalidSymlinks:
        case ToolType::BigFile:
        case ToolType::TemporaryFiles: return 0;
        case ToolType::BrokenFiles:
        case ToolType::BadExtensions:
        case ToolType::BadNames: return 1;
        case ToolType::SameMusic:
            // AudioTags runs tag loading, reading, saving and comparing as steps 1 to 4;
            // AudioContent adds the fingerprint steps 4 to 7, so its last index is 7.
            if (method == CheckingMethod::AudioTags) return 4;
            if (method == CheckingMethod::AudioContent) return 7;
            // Any other method in same-music mode is a fatal internal error.
            pel_platform::fatal(fmt::format("internal error: entered unreachable code: CheckingMethod "
                                            "{} in same music mode is not allowed",
                                            checking_method_name(method)),
                                target);
        case ToolType::SimilarImages:
        case ToolType::SimilarVideos:
        case ToolType::VideoOptimizer: return 2;
        case ToolType::ExifRemover: return 3;
        // None breaks out of the switch to the fatal call below.
        case ToolType::None: break;
    }
    pel_platform::fatal("internal error: entered unreachable code: ToolType::None is not allowed", target);
}

bool checking_method_belongs_to(CheckingMethod method, ToolType tool) {
    switch (method) {
        // None fits every tool; Name, SizeName, Size and Hash fit only Duplicate; AudioTags and
        // AudioContent fit only SameMusic.
        case CheckingMethod::None: return true;
        case CheckingMethod::Name:
        case CheckingMethod::SizeName:
        case CheckingMethod::Size:
        case CheckingMethod::Hash: return tool == ToolType::Duplicate;
        case CheckingMethod::AudioTags:
        case CheckingMethod::AudioContent: return tool == ToolType::SameMusic;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// Each failed check names the stage so that the message can be traced to its source.
void check_progress_record(const ProgressRecord& r) {
    const std::string_view stage = scan_stage_name(r.stage);
    if (r.current_stage_idx > r.max_stage_idx) {
        pel_platform::fatal(fmt::format("Current stage index: {}, max stage index: {}, stage {}",
                                        r.current_stage_idx, r.max_stage_idx, stage),
                            target);
    }
    // CollectingFiles is exempt, so its entries_checked may exceed entries_to_check.
    if (r.stage != ScanStage::CollectingFiles && r.entries_checked > r.entries_to_check) {
        pel_platform::fatal(fmt::format("Entries checked: {}, entries to check: {}, stage {}",
                                        r.entries_checked, r.entries_to_check, stage),
                            target);
    }
    // Unlike the other checks this one only logs, and the record is accepted.
    if (r.bytes_checked > r.bytes_to_check) {
        PEL_LOG_ERROR(target, "Bytes checked: {}, bytes to check: {}, stage {}", r.bytes_checked,
                      r.bytes_to_check, stage);
    }
    if (!checking_method_belongs_to(r.checking_method, r.tool_type)) {
        pel_platform::fatal(fmt::format("Tool type: {}, checking method: {}", tool_type_name(r.tool_type),
                                        checking_method_name(r.checking_method)),
                            target);
    }
    // A stage with no owning tool, such as CollectingFiles, fits any tool type.
    const auto owner = stage_tool(r.stage);
    if (owner && *owner != r.tool_type) {
        pel_platform::fatal(fmt::format("Tool type: {}, stage {}", tool_type_name(r.tool_type), stage),
                            target);
    }
}

}  // namespace quillet_core
