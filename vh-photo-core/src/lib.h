// The photo library's public interface: one photo's analysis, its defect scores and quality,
// and the best-photo rule of a group.
//
// Shared contract: every function is a pure function of its arguments (analyze_file also of
// the file), keeps no state and may run on many threads at once. Shares are fractions in 0..1;
// luminance values are 8-bit levels unless divided by 255.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "platform/expected.h"
#include "vh-photo-core/src/meta.h"

namespace vh_photo_core {

// Every value of PhotoAnalysis but the image, in the record's field order.
struct PhotoAnalysisValues {
    std::optional<double> edge_width_median;
    double sharpness_energy = 0;
    double top_cell_energy = 0;
    double noise_sigma = 0;
    double active_cell_share = 0;
    std::optional<double> motion_direction;
    double motion_anisotropy = 0;
    std::optional<int64_t> date_taken_ms;
    std::optional<double> exposure_bias;
    std::optional<ExifSummary> exif;
    std::string orientation = "Top-left";
    std::optional<uint32_t> iso;
    double blur_score = 0;
    double clip_high_share = 0;
    double clip_low_share = 0;
    double mean_luma = 0;
    double luma_entropy = 0;
    double median_luma = 0;
    double p99_luma = 0;
    double bright_share = 0;
    double clipped_share = 0;
    double partly_clipped_share = 0;
    double near_white_share = 0;
    double blown_share = 0;
    double largest_blown_share = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dpi = 72;
    uint32_t bits_per_pixel = 0;
    bool flat = false;
};

// One photo's analysis, owned by the caller; `image` is the decoded, upright image.
struct PhotoAnalysis : PhotoAnalysisValues {
    pel_imaging::Image image;
};

// Decodes the file and measures it. The only failure is the decoder's error text.
pel_platform::Expected<PhotoAnalysis> analyze_file(const std::filesystem::path& path);

// One photo of a group as the scores and the best-photo rule see it. A photo whose analysis
// failed keeps the default (zero, empty, absent) values.
struct PhotoCandidate : PhotoAnalysisValues {
    uint64_t size = 0;     // bytes
    int64_t mtime_ms = 0;  // modification time, milliseconds since 1970 UTC
    bool decode_failed = false;
};

// Auxiliary inputs of the scoring interface; nothing in this program measures them, so they
// are always absent. Their fields keep the interface's names: the rules read only these, an
// AuxHighlight for the highlights score and an AuxContent for the sixth defect (and, by being
// present, to hold back the blown share).
struct AuxHighlight {
    double ramp_value = 0;
    double gate_value = 0;
};
struct AuxContent {
    double share = 0;
    float level = 0;
    bool flag = false;
};

struct ScoreInputs {
    std::optional<double> edge_width_median;
    double sharpness_energy = 0;
    double top_cell_energy = 0;
    double noise_sigma = 0;
    double active_cell_share = 0;
    std::optional<AuxHighlight> aux_highlight;
    std::optional<double> motion_direction;
    double motion_anisotropy = 0;
    std::optional<double> edge_width_median_alt;
    std::optional<AuxContent> aux_content;
    double clip_high_share = 0;
    double clip_low_share = 0;
    double mean_luma = 0;
    double luma_entropy = 0;
    double median_luma = 0;
    double p99_luma = 0;
    double bright_share = 0;
    double clipped_share = 0;
    double partly_clipped_share = 0;
    double near_white_share = 0;
    double blown_share = 0;
    double largest_blown_share = 0;
    uint32_t long_side = 0;
    bool decode_failed = false;
};

// Each score in 0..1; `sixth` is the defect that an AuxContent record reports, and so stays 0
// here.
struct DefectScores {
    double motion_blur = 0;
    double defocus_blur = 0;
    double highlights = 0;
    double underexposure = 0;
    double low_detail = 0;
    double sixth = 0;
};

ScoreInputs score_inputs(const PhotoCandidate& candidate);

DefectScores defect_scores(const ScoreInputs& inputs);

// sharpness_energy weighed down by the defects; 0 for a photo that failed to decode.
double quality_score(const PhotoCandidate& candidate);

// Index of the best photo of a non-empty group: pixel count first, then quality (when both
// have the group's largest pixel count and differ by more than 0.05), then file size, then the
// later modification time. One pass along the list; not transitive.
size_t pick_best_photo(const std::vector<PhotoCandidate>& candidates);

}  // namespace vh_photo_core
