// The core's progress records and the tables behind them: which stage runs at which position of
// a tool's run, which checking methods and stages belong to which tool, and the invariants every
// record must satisfy before it is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet_core {

enum class ScanStage : uint8_t {
    DeletingFiles = 0,
    RenamingFiles = 1,
    MovingFiles = 2,
    HardlinkingFiles = 3,
    SymlinkingFiles = 4,
    OptimizingVideos = 5,
    CleaningExif = 6,
    CollectingFiles = 7,
    DuplicateCacheSaving = 8,
    DuplicateCacheLoading = 9,
    DuplicatePreHashCacheSaving = 10,
    DuplicatePreHashCacheLoading = 11,
    DuplicateScanningName = 12,
    DuplicateScanningSizeName = 13,
    DuplicateScanningSize = 14,
    DuplicatePreHashing = 15,
    DuplicateFullHashing = 16,
    SameMusicCacheSavingTags = 17,
    SameMusicCacheLoadingTags = 18,
    SameMusicCacheSavingFingerprints = 19,
    SameMusicCacheLoadingFingerprints = 20,
    SameMusicReadingTags = 21,
    SameMusicCalculatingFingerprints = 22,
    SameMusicComparingTags = 23,
    SameMusicComparingFingerprints = 24,
    SimilarImagesCalculatingHashes = 25,
    SimilarImagesComparingHashes = 26,
    SimilarVideosCalculatingHashes = 27,
    SimilarVideosCreatingThumbnails = 28,
    BrokenFilesChecking = 29,
    BadExtensionsChecking = 30,
    BadNamesChecking = 31,
    ExifRemoverCacheLoading = 32,
    ExifRemoverExtractingTags = 33,
    ExifRemoverCacheSaving = 34,
    VideoOptimizerCreatingThumbnails = 35,
    VideoOptimizerProcessingVideos = 36,
};
inline constexpr int scan_stage_count = 37;

enum class ToolType : uint8_t {
    Duplicate = 0,
    EmptyFolders = 1,
    EmptyFiles = 2,
    InvalidSymlinks = 3,
    BrokenFiles = 4,
    BadExtensions = 5,
    BadNames = 6,
    BigFile = 7,
    SameMusic = 8,
    SimilarImages = 9,
    SimilarVideos = 10,
    TemporaryFiles = 11,
    ExifRemover = 12,
    VideoOptimizer = 13,
    None = 14,
};

enum class CheckingMethod : uint8_t {
    None = 0,
    Name = 1,
    SizeName = 2,
    Size = 3,
    Hash = 4,
    AudioTags = 5,
    AudioContent = 6,
};

// The enumerations' names, as the invariant texts spell them.
std::string_view scan_stage_name(ScanStage stage);
std::string_view tool_type_name(ToolType tool);
std::string_view checking_method_name(CheckingMethod method);

// Position of the stage within its tool's run.
uint8_t stage_index(ScanStage stage);
// The tool that runs the stage; none for the common stages (values 0 to 7).
std::optional<ToolType> stage_tool(ScanStage stage);
// Position of the tool's last stage. ToolType::None, and SameMusic with a method other than
// AudioTags or AudioContent, are broken invariants that end the process.
uint8_t max_stage_index(ToolType tool, CheckingMethod method);
// CheckingMethod::None goes with any tool.
bool checking_method_belongs_to(CheckingMethod method, ToolType tool);

struct ProgressRecord {
    uint64_t entries_checked = 0;
    uint64_t entries_to_check = 0;  // 0 for the folder walk, which cannot know it
    uint64_t bytes_checked = 0;
    uint64_t bytes_to_check = 0;    // 0 when the stage does not count bytes
    uint8_t current_stage_idx = 0;
    uint8_t max_stage_idx = 0;
    ScanStage stage = ScanStage::CollectingFiles;
    ToolType tool_type = ToolType::None;
    CheckingMethod checking_method = CheckingMethod::None;

    bool operator==(const ProgressRecord&) const = default;
};

// Ends the process when the record breaks an invariant; a bytes over-count is only logged.
void check_progress_record(const ProgressRecord& record);

}  // namespace quillet_core
