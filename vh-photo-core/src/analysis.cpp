/*
 * Computes every measure of one photo. analyze_file decodes the file and reads its metadata, then
 * hands both to analyze_image. analyze_image converts the image to 8-bit luma once and passes that
 * luma, or reduced copies of it or of the colour image, to the sharpness, exposure, highlight,
 * motion and flat-content measures, and copies the metadata fields into the result. The decoded
 * image is moved into the returned analysis last, so each reduced image is only a temporary.
 */
#include "vh-photo-core/src/analysis.h"

#include <algorithm>
#include <utility>

#include "imaging/convert.h"
#include "imaging/resize.h"
#include "vh-photo-core/src/content.h"
#include "vh-photo-core/src/decode.h"
#include "vh-photo-core/src/exposure.h"
#include "vh-photo-core/src/measure_fields.h"
#include "vh-photo-core/src/motion.h"
#include "vh-photo-core/src/sharpness.h"

namespace vh_photo_core {
namespace {

using pel_imaging::Filter;

template <class Picture>
Picture shrink(const Picture& image, uint32_t limit) {
    const Size size = shrunk_size(image.width, image.height, limit);
    // When the long side is already within the limit, shrunk_size returns the same size, and the
    // image is copied instead of resampled.
    if (size.width == image.width && size.height == image.height) return image;
    return pel_imaging::resize(image, size.width, size.height, Filter::Triangle);
}

// True only when EXIF was read and it has a camera make or a model; is_flat_content never calls
// such a picture flat.
bool names_camera(const PhotoMetadata& metadata) {
    return metadata.exif && (metadata.exif->camera_make || metadata.exif->camera_model);
}

}  // namespace

Size shrunk_size(uint32_t width, uint32_t height, uint32_t limit) {
    // Widened to 64 bits so that side * limit cannot overflow. For example, 40000 x 30000 at limit
    // 1024 gives 40000*1024/40000 = 1024 and 30000*1024/40000 = 768.
    const uint64_t long_side = std::max(width, height);
    if (long_side <= limit) return {width, height};
    const auto scaled = [&](uint32_t side) {
        // The max with 1 keeps a thin side from rounding down to 0: 10000 x 3 at limit 512 gives
        // 512 x 1, because 3*512/10000 is 0.
        return uint32_t(std::max<uint64_t>(1, uint64_t(side) * limit / long_side));
    };
    return {scaled(width), scaled(height)};
}

GrayImage shrink_to_long_side(const GrayImage& image, uint32_t limit) { return shrink(image, limit); }
Image shrink_to_long_side(const Image& image, uint32_t limit) { return shrink(image, limit); }

uint32_t bits_per_pixel(PixelLayout layout) {
    return 8 * pel_imaging::bytes_per_pixel(layout);
}

PhotoAnalysis analyze_image(Image image, const PhotoMetadata& metadata) {
    PhotoAnalysis a;
    // The full-size luma is shared by the edge-width, motion and flat-content measures; only the
    // sharpness and exposure measures get reduced copies.
    const GrayImage luma = pel_imaging::to_luma8(image);

    a.edge_width_median = edge_width_median(luma);

    // Each reduced image lives only for its own measure.
    const SharpnessMeasures sharpness =
        measure_sharpness(shrink_to_long_side(luma, kDetailLongSide));
    const ExposureStats exposure = exposure_stats(shrink_to_long_side(luma, kExposureLongSide));
    // Highlights are measured on colour, so the colour image is reduced first and then converted
    // to 8-bit RGB; the conversion touches at most 512 pixels on the long side.
    const HighlightStats highlights = highlight_stats(
        pel_imaging::to_rgb8(shrink_to_long_side(image, kExposureLongSide)));
    // blur_score below reads a.sharpness_energy, so this call has to stay ahead of it.
    set_measures(a, sharpness, exposure, highlights);

    const MotionEstimate motion = motion_estimate(luma);
    a.motion_anisotropy = motion.anisotropy;
    a.motion_direction = motion.direction;

    a.exif = metadata.exif;
    a.date_taken_ms = metadata.date_taken_ms;
    a.exposure_bias = metadata.exposure_bias;
    a.orientation = metadata.orientation;
    a.iso = metadata.iso;
    a.dpi = metadata.dpi;

    a.flat = is_flat_content(luma, names_camera(metadata));
    // Width, height and layout are read here, before the move below empties image.
    a.width = image.width;
    a.height = image.height;
    a.bits_per_pixel = bits_per_pixel(image.layout);
    a.blur_score = 10 * a.sharpness_energy;
    // Moved last, after every read of image.
    a.image = std::move(image);
    return a;
}

pel_platform::Expected<PhotoAnalysis> analyze_file(const std::filesystem::path& path) {
    auto decoded = decode_image(path);
    if (!decoded) return pel_platform::unexpected(std::move(decoded).error());
    const PhotoMetadata metadata = read_photo_metadata(path, decoded->raw_metadata);
    return analyze_image(std::move(decoded->image), metadata);
}

}  // namespace vh_photo_core
