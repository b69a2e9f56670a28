/*
 * Turns an analysis's values into bytes and back through the decode workers' Writer and Reader.
 * put_analysis_values writes every field in one fixed order, with the EXIF summary as a nested
 * optional group, and get_analysis_values reads them back in exactly that order. The two must
 * change together: a field added, dropped or moved on one side only shifts every later read, and
 * the cache's version must change with it.
 */
#include "src/engine/analysis_values.h"

namespace pel_app_lib {
namespace {

using pel_decode_workers::Reader;
using pel_decode_workers::Writer;

// The nine EXIF fields, each written as an optional; get_exif reads them back in this same order.
void put_exif(Writer& w, const vh_photo_core::ExifSummary& e) {
    w.opt_text(e.camera_make).opt_text(e.camera_model).opt_text(e.date_taken).opt_u32(e.iso).opt_f64(e.f_number);
    w.opt_text(e.exposure_time).opt_text(e.focal_length).opt_f64(e.gps_lat).opt_f64(e.gps_lon);
}

vh_photo_core::ExifSummary get_exif(Reader& r) {
    vh_photo_core::ExifSummary e;
    e.camera_make = r.opt_text();
    e.camera_model = r.opt_text();
    e.date_taken = r.opt_text();
    e.iso = r.opt_u32();
    e.f_number = r.opt_f64();
    e.exposure_time = r.opt_text();
    e.focal_length = r.opt_text();
    e.gps_lat = r.opt_f64();
    e.gps_lon = r.opt_f64();
    return e;
}

}  // namespace

void put_analysis_values(Writer& w, const vh_photo_core::PhotoAnalysisValues& v) {
    w.opt_f64(v.edge_width_median).f64(v.sharpness_energy).f64(v.top_cell_energy).f64(v.noise_sigma);
    w.f64(v.active_cell_share).opt_f64(v.motion_direction).f64(v.motion_anisotropy).opt_i64(v.date_taken_ms);
    w.opt_f64(v.exposure_bias);
    // Read back as a boolean mark, then the EXIF fields when the mark is true.
    w.optional(v.exif, put_exif);
    w.text(v.orientation).opt_u32(v.iso).f64(v.blur_score).f64(v.clip_high_share).f64(v.clip_low_share);
    w.f64(v.mean_luma).f64(v.luma_entropy).f64(v.median_luma).f64(v.p99_luma).f64(v.bright_share);
    w.f64(v.clipped_share).f64(v.partly_clipped_share).f64(v.near_white_share).f64(v.blown_share);
    w.f64(v.largest_blown_share).u32(v.width).u32(v.height).u32(v.dpi).u32(v.bits_per_pixel).boolean(v.flat);
}

void get_analysis_values(Reader& r, vh_photo_core::PhotoAnalysisValues& v) {
    v.edge_width_median = r.opt_f64();
    v.sharpness_energy = r.f64();
    v.top_cell_energy = r.f64();
    v.noise_sigma = r.f64();
    v.active_cell_share = r.f64();
    v.motion_direction = r.opt_f64();
    v.motion_anisotropy = r.f64();
    v.date_taken_ms = r.opt_i64();
    v.exposure_bias = r.opt_f64();
    // Cleared first so that a reused `v` whose bytes hold no EXIF does not keep an earlier
    // summary.
    v.exif.reset();
    if (r.boolean()) v.exif = get_exif(r);
    v.orientation = r.text();
    v.iso = r.opt_u32();
    v.blur_score = r.f64();
    v.clip_high_share = r.f64();
    v.clip_low_share = r.f64();
    v.mean_luma = r.f64();
    v.luma_entropy = r.f64();
    v.median_luma = r.f64();
    v.p99_luma = r.f64();
    v.bright_share = r.f64();
    v.clipped_share = r.f64();
    v.partly_clipped_share = r.f64();
    v.near_white_share = r.f64();
    v.blown_share = r.f64();
    v.largest_blown_share = r.f64();
    v.width = r.u32();
    v.height = r.u32();
    v.dpi = r.u32();
    v.bits_per_pixel = r.u32();
    v.flat = r.boolean();
}

}  // namespace pel_app_lib
