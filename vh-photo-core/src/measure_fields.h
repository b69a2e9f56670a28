// The measures that the analysis record and the score inputs both hold, under the names of the
// measure structs that produce them: set here once for either record.
#pragma once

namespace vh_photo_core {

// `record` is a PhotoAnalysisValues or a ScoreInputs. Each source is its group's measure struct
// (SharpnessMeasures, ExposureStats, HighlightStats) or a record that holds the group under the
// same names, as a PhotoCandidate holds all three.
template <class Record, class Sharpness, class Exposure, class Highlights>
void set_measures(Record& record, const Sharpness& sharpness, const Exposure& exposure,
                  const Highlights& highlights) {
    record.sharpness_energy = sharpness.sharpness_energy;
    record.top_cell_energy = sharpness.top_cell_energy;
    record.noise_sigma = sharpness.noise_sigma;
    record.active_cell_share = sharpness.active_cell_share;

    record.clip_high_share = exposure.clip_high_share;
    record.clip_low_share = exposure.clip_low_share;
    record.mean_luma = exposure.mean_luma;
    record.luma_entropy = exposure.luma_entropy;
    record.median_luma = exposure.median_luma;
    record.p99_luma = exposure.p99_luma;
    record.bright_share = exposure.bright_share;

    record.clipped_share = highlights.clipped_share;
    record.partly_clipped_share = highlights.partly_clipped_share;
    record.near_white_share = highlights.near_white_share;
    record.blown_share = highlights.blown_share;
    record.largest_blown_share = highlights.largest_blown_share;
}

}  // namespace vh_photo_core
