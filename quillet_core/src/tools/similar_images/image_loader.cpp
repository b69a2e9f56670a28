/*
 * Loads one image file for hashing and reports its upright pixel size. `load` picks a road by
 * extension alone: LibRaw for raw extensions, otherwise the codecs, with a reduced luminance JPEG
 * decode tried first when reduced sizes are given. It then refuses empty or oversized images and
 * applies the EXIF orientation. Any exception thrown inside a road becomes a crash text naming
 * that road's libraries. Of the two public loaders, only the one taking reduced sizes also
 * box-shrinks very long images, and both keep the upright size measured before any shrink.
 */
#include "quillet_core/src/tools/similar_images/image_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <span>

#include <fmt/format.h>

#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/exif.h"
#include "imaging/orientation.h"
#include "imaging/raw.h"
#include "imaging/resize.h"
#include "platform/ascii.h"
#include "platform/extension.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/localizer_core.h"
#include "quillet_core/src/tools/similar_images/phash.h"

namespace quillet_core {
namespace {

using pel_platform::Expected;
using pel_platform::unexpected;
using pel_imaging::Image;

constexpr const char* kTarget = "quillet_core::common::image";
constexpr const char* kRawLibraries = "LibRaw";
constexpr const char* kCodecLibraries =
    "libjpeg-turbo, libpng, giflib, libtiff, libwebp, OpenEXR, libjxl, qoi and stb_image";
constexpr const char* kExifReader = "Pelisto EXIF reader";
// No public tracker address exists yet; name the place rather than invent one.
constexpr const char* kIssueTracker = "the Pelisto issue tracker";

// load_road compares only the last three letters of the lower-cased extension with these, so "cr3"
// matches while "dng" or "heic" go to the codecs.
constexpr std::array<std::string_view, 23> kRawExtensions = {
    "ari", "cr3", "cr2", "crw", "erf", "raf", "3fr", "kdc", "dcs", "dcr", "iiq", "mos",
    "mef", "mrw", "nef", "nrw", "orf", "rw2", "pef", "srw", "arw", "srf", "sr2"};

std::string crash_text(const char* libraries, std::string_view path_text, const char* address) {
    return fmt::format(
        "{} library crashed when opening \"{}\", please check if this is fixed with the latest "
        "version of {} and if it is not fixed, please report bug here - {}",
        libraries, path_text, libraries, address);
}

// What a decoding road gives: the image, or the reason it failed, or the crash text.
struct RoadFailure {
    // With `crashed`, `text` is already the whole crash message and load passes it on as is;
    // otherwise load wraps it in the core_image_open_failed message with the path.
    std::string text;
    bool crashed = false;
};
using RoadResult = Expected<HashingImage, RoadFailure>;

// Logs the crash text as an error when the failure is made, so each crash is logged once.
RoadFailure crash(const char* libraries, std::string_view path_text) {
    RoadFailure f{crash_text(libraries, path_text, kIssueTracker), true};
    PEL_LOG_ERROR(kTarget, "{}", f.text);
    return f;
}

// The decoded image's own size becomes the reported size, unlike the reduced JPEG road, which
// reports the file's full size.
HashingImage full(Image image) {
    const uint32_t w = image.width, h = image.height;
    return HashingImage{std::move(image), w, h};
}

RoadResult raw_road(const std::filesystem::path& path, const std::string& path_text) {
    namespace raw = pel_imaging::raw;
    TimingRecord timing;
    timing.label = kRawLibraries;
    auto file = raw::RawFile::open(path);
    if (!file) {
        // Only a Crash kind error becomes crash text; any other error keeps the library's own
        // text.
        if (file.error().kind == raw::ErrorKind::Crash) return unexpected(crash(kRawLibraries, path_text));
        return unexpected(RoadFailure{file.error().text});
    }
    timing_checkpoint(timing, "Got decoder");

    // NEF previews are often reduced or differently processed, so those are always developed.
    const std::string lower = pel_platform::ascii_lower(path.native());
    // The test runs on the whole lower-cased path, so ".NEF" is matched too.
    if (!lower.ends_with(".nef")) {
        // A non-NEF file is first tried through its embedded image, under the default allocation
        // limit; a success skips developing.
        auto embedded = file->embedded_image(pel_imaging::kDefaultAllocationLimit);
        if (embedded) {
            timing_checkpoint(timing, "Decoded full image");
            PEL_LOG_TRACE(kTarget, "{}", timing_report(timing));
            return full(std::move(*embedded));
        }
        // Whatever the embedded image failed with, fatal codes of a damaged preview included, is
        // dropped: the sensor data is developed on a reopened decoder, whose own fault still
        // counts.
    }
    auto developed = file->develop(false);
    if (!developed) {
        if (developed.error().kind == raw::ErrorKind::Crash) return unexpected(crash(kRawLibraries, path_text));
        return unexpected(RoadFailure{developed.error().text});
    }
    timing_checkpoint(timing, "Developed raw image");
    PEL_LOG_TRACE(kTarget, "{}", timing_report(timing));
    return full(std::move(*developed));
}

// 1 when the file has no usable orientation, and 1 is what apply_exif_orientation gets as the
// plain case.
uint32_t orientation_or_none(const std::filesystem::path& path) { return get_rotation_from_exif(path).value_or(1); }

// EXIF orientations 5 to 8 include a quarter turn, so the upright width is the stored height.
bool swaps_sides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

// A JPEG at a DCT scale that keeps the hasher's detail, as the luminance that the hasher takes
// (never the colour image); nothing when this road does not apply, so that the full decode runs
// and its texts stand. Damaged data that stops the full decode at
// the same place gives its text here, so that such a file is decoded once.
std::optional<RoadResult> reduced_jpeg(std::span<const uint8_t> bytes, const std::filesystem::path& path,
                                       const ReducedDecode& reduced, uint32_t& orientation) {
    // Orientation is read first because the minimum sizes are upright ones and the decoder works
    // on stored pixels: with orientation 6 and an upright minimum of 64 by 32, the decoder is
    // asked for at least 32 wide and 64 high.
    orientation = orientation_or_none(path);
    const bool swap = swaps_sides(orientation);
    bool damaged = false;
    auto decoded = pel_imaging::decode_jpeg_reduced_luma(
        bytes, swap ? reduced.min_height : reduced.min_width, swap ? reduced.min_width : reduced.min_height,
        pel_imaging::kDefaultAllocationLimit, &damaged);
    // Without the damaged mark the decline is silent, and codec_road decodes the same bytes in
    // full.
    if (!decoded) {
        if (damaged) return RoadResult(unexpected(RoadFailure{std::move(decoded).error()}));
        return std::nullopt;
    }
    // Reports full_width and full_height, so the size check and the side swap in load work on the
    // file's size, not the reduced one.
    return RoadResult(HashingImage{std::move(decoded->image), decoded->full_width, decoded->full_height});
}

// Sets `orientation` only when reduced_jpeg ran; otherwise it stays 0 and load reads it
// afterwards.
RoadResult codec_road(const std::filesystem::path& path, const ReducedDecode* reduced, uint32_t& orientation) {
    namespace imaging = pel_imaging;
    const imaging::DecodeOptions options{imaging::kDefaultAllocationLimit};
    if (reduced) {
        // One read serves the reduced JPEG decoder and, when it declines, the full decode. The
        // open never blocks, so a FIFO under a photo's name is refused, not waited on.
        if (auto bytes = pel_platform::files::read_file_bounded(path, options.allocation_limit)) {
            const auto format = imaging::format_from_signature(*bytes);
            if (format == imaging::ImageFormat::Jpeg) {
                if (auto road = reduced_jpeg(*bytes, path, *reduced, orientation)) return std::move(*road);
            }
            // A non-JPEG, or a JPEG the reduced decoder declined without damage, is decoded from
            // the bytes already read.
            if (format) {
                auto image = imaging::decode_memory(*bytes, *format, options);
                if (!image) return unexpected(RoadFailure{image.error()});
                return full(std::move(*image));
            }
        }
    }
    // Reached without reduced sizes, after a failed bounded read, or when the signature names no
    // known format.
    auto image = imaging::decode_file_by_signature(path, options);
    if (!image) return unexpected(RoadFailure{image.error()});
    return full(std::move(*image));
}

Expected<HashingImage> load(const std::filesystem::path& path, const ReducedDecode* reduced) {
    const std::string path_text = pel_platform::path_text(path);
    PEL_LOG_TRACE(kTarget, "decoding file \"{}\"", path_text);
    const bool raw = load_road(path.native()) == LoadRoad::Raw;
    // 0: not read yet.
    uint32_t orientation = 0;
    // Only a placeholder: the try or the catch always replaces it.
    RoadResult decoded = unexpected(RoadFailure{});
    try {
        decoded = raw ? raw_road(path, path_text) : codec_road(path, reduced, orientation);
    } catch (...) {
        decoded = unexpected(crash(raw ? kRawLibraries : kCodecLibraries, path_text));
    }
    if (!decoded) {
        RoadFailure failure = std::move(decoded).error();
        if (failure.crashed) return unexpected(std::move(failure.text));
        return unexpected(format_core_message("core_image_open_failed",
                                              {{"path", path_text}, {"reason", failure.text}}));
    }
    HashingImage result = std::move(*decoded);
    // Checked before rotation; the pixel count is the same either way.
    if (auto refused = check_decoded_size(path_text, result.width, result.height))
        return unexpected(std::move(*refused));
    // Read here only when the codec road did not read it already, so the EXIF data is read once
    // per file.
    if (orientation == 0) orientation = orientation_or_none(path);
    result.image = apply_exif_orientation(std::move(result.image), orientation);
    // The image is already rotated; swapping the fields keeps width and height upright too.
    if (swaps_sides(orientation)) std::swap(result.width, result.height);
    return result;
}

// Only when the longer side exceeds kBoxShrinkAbove: an L8 image's pixels are moved rather than
// converted, then box_shrink brings it to kBoxShrinkTo, always as L8.
void shrink_long_sides(Image& image) {
    if (std::max(image.width, image.height) <= kBoxShrinkAbove) return;
    pel_imaging::GrayImage luma = image.layout == pel_imaging::PixelLayout::L8
                                      ? pel_imaging::GrayImage{image.width, image.height, std::move(image.data)}
                                      : pel_imaging::to_luma8(image);
    luma = pel_imaging::box_shrink(luma, kBoxShrinkTo);
    image = Image{luma.width, luma.height, pel_imaging::PixelLayout::L8, std::move(luma.pixels)};
}

}  // namespace

void timing_checkpoint(TimingRecord& record, std::string_view name) {
    const auto now = std::chrono::steady_clock::now();
    // Each checkpoint holds the time since the previous one, clamped at zero.
    record.checkpoints.emplace_back(std::string(name),
                                    std::max(std::chrono::nanoseconds(0), now - record.last));
    record.last = now;
}

// Appends an "Everything" entry measured from `start`, so a second call adds a second one; lines
// look like "LibRaw - Got decoder: 1.234ms".
std::string timing_report(TimingRecord& record) {
    const auto now = std::chrono::steady_clock::now();
    record.checkpoints.emplace_back("Everything", std::max(std::chrono::nanoseconds(0), now - record.start));
    std::string out;
    for (const auto& [name, elapsed] : record.checkpoints) {
        if (!out.empty()) out += ", \n";
        out += fmt::format("{} - {}: {:.3f}ms", record.label, name,
                           std::chrono::duration<double, std::milli>(elapsed).count());
    }
    return out;
}

LoadRoad load_road(std::string_view path) {
    const auto ext = pel_platform::lower_extension(std::filesystem::path(path));
    // No extension, or one shorter than three letters, always means the codec road.
    if (!ext || ext->size() < 3) return LoadRoad::Codec;
    const std::string_view tail = std::string_view(*ext).substr(ext->size() - 3);
    return std::find(kRawExtensions.begin(), kRawExtensions.end(), tail) != kRawExtensions.end()
               ? LoadRoad::Raw
               : LoadRoad::Codec;
}

std::optional<uint32_t> get_rotation_from_exif(const std::filesystem::path& path) {
    namespace exif = pel_imaging::exif;
    try {
        auto data = exif::read_exif_file(path);
        if (!data) return std::nullopt;
        const exif::Field* field = data->find(0x0112, exif::Context::Primary);
        if (!field) return std::nullopt;
        const std::string text = exif::display_text(*field);
        // Only a single digit from 1 to 8 is taken; any other text, a missing field or missing
        // EXIF data gives nothing.
        if (text.size() == 1 && text[0] >= '1' && text[0] <= '8') return uint32_t(text[0] - '0');
        return std::nullopt;
    } catch (...) {
        PEL_LOG_ERROR(kTarget, "{}", crash_text(kExifReader, pel_platform::path_text(path), kIssueTracker));
        return std::nullopt;
    }
}

std::optional<std::string> check_decoded_size(std::string_view path_text, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return format_core_message("core_image_zero_dimensions", {{"path", path_text}});
    // The product is taken in 64 bits, so two large sides such as 70000 by 70000 (4.9e9 pixels)
    // cannot wrap around.
    if (uint64_t(width) * uint64_t(height) > kMaxImagePixels)
        return format_core_message("core_image_too_large",
                                   {{"width", width}, {"height", height}, {"max", kMaxImagePixels}});
    return std::nullopt;
}

// The same crash text that load would give for this path, with the libraries chosen by extension.
std::string decoder_crash_text(const std::filesystem::path& path) {
    const bool raw = load_road(path.native()) == LoadRoad::Raw;
    return crash_text(raw ? kRawLibraries : kCodecLibraries, pel_platform::path_text(path), kIssueTracker);
}

// No reduced decode and no shrink: the upright image at full resolution.
Expected<Image> load_image_for_hashing(const std::filesystem::path& path) {
    auto loaded = load(path, nullptr);
    if (!loaded) return unexpected(std::move(loaded).error());
    return std::move(loaded->image);
}

Expected<HashingImage> load_image_for_hashing(const std::filesystem::path& path,
                                              const std::optional<ReducedDecode>& reduced) {
    auto loaded = load(path, reduced ? &*reduced : nullptr);
    // The shrink follows the rotation and leaves width and height at the upright full size.
    if (loaded) shrink_long_sides(loaded->image);
    return loaded;
}

}  // namespace quillet_core
