/*
 * Turns a file into an upright decoded image by one of three roads, chosen from the file's
 * lowercase extension: HEIF, camera raw, or the codec library picked by file name. Each road
 * reports failure as error text in an Expected. The raw road also builds RawMetadata, taking the
 * file's own EXIF first and the raw decoder's readings where EXIF is silent. The HEIF and codec
 * roads check the pixel count through check_decode_limit before decoding.
 */
#include "vh-photo-core/src/decode.h"

#include "imaging/codecs.h"
#include "imaging/heif.h"
#include "imaging/orientation.h"
#include "imaging/raw.h"
#include "platform/extension.h"
#include "platform/log.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <fmt/format.h>

namespace vh_photo_core {

namespace imaging = pel_imaging;
namespace exif = pel_imaging::exif;
namespace raw = pel_imaging::raw;
namespace heif = pel_imaging::heif;
using pel_platform::Expected;
using pel_platform::unexpected;

namespace {

constexpr const char* kTarget = "vh_photo_core::decode";

// Matched exactly against lowercase names, since callers pass the output of lower_extension.
bool is_raw_extension(std::string_view ext) {
    static constexpr std::string_view kRaw[] = {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf",
                                                "orf", "rw2", "pef", "srw", "dng", "raw", "rwl", "iiq", "3fr",
                                                "fff", "mrw", "dcr", "kdc", "mos", "erf", "x3f"};
    return std::find(std::begin(kRaw), std::end(kRaw), ext) != std::end(kRaw);
}

// ---- HEIF road -----------------------------------------------------------------------------

std::string heif_error_text(const heif::Error& e) {
    // Each failed HEIF step gets its own message prefix; SizeRefused returns the error's message
    // unchanged, with no prefix.
    switch (e.step) {
        case heif::Step::Context: return "heif: WIC factory: " + e.describe();
        case heif::Step::ReadFile: return "heif: decoder (codec missing?): " + e.describe();
        case heif::Step::PrimaryImage: return "heif: frame 0: " + e.describe();
        case heif::Step::Size: return "heif: size: " + e.describe();
        case heif::Step::ZeroSize: return "heif: zero-sized image";
        case heif::Step::SizeRefused: return e.message;
        case heif::Step::Decode:
            // A Decode failure that the error marks as a missing codec gets the same text as a
            // ReadFile failure.
            if (e.codec_missing())
                return "heif: decoder (codec missing?): " + e.describe();
            return "heif: convert to RGBA: " + e.describe();
        case heif::Step::Pixels: return "heif: copy pixels: " + e.describe();
    }
    return "heif: " + e.describe();
}

Expected<DecodedImage> decode_heif(const std::filesystem::path& path) {
    // Adapts check_decode_limit to the callback's shape: no value accepts the size, and a string
    // is the refusal text.
    auto limit = [](uint32_t w, uint32_t h) -> std::optional<std::string> {
        auto status = check_decode_limit(w, h);
        if (status) return std::nullopt;
        return status.error();
    };
    auto image = heif::decode_primary_rgba(path, limit);
    if (!image) return unexpected(heif_error_text(image.error()));
    return DecodedImage{std::move(*image), std::nullopt};
}

// ---- RAW road ------------------------------------------------------------------------------

URational rational_from(double value, uint32_t den) {
    // Rounds to units of 1/den and clamps to the uint32 range: 5.6 with den 10 gives 56/10, and a
    // negative value gives 0/den.
    double n = std::round(value * den);
    return URational{n <= 0 ? 0u : n >= 4294967295.0 ? 4294967295u : uint32_t(n), den};
}

// LibRaw gives floats; when the file's own EXIF is unreadable they are turned into rationals.
URational exposure_from_seconds(double s) {
    // A sub-second time becomes 1/N, so 0.004 s gives 1/250. Longer times go through rational_from
    // in tenths, so 2.5 s gives 25/10.
    if (s > 0 && s < 1) return URational{1, uint32_t(std::min(std::round(1 / s), 4294967295.0))};
    return rational_from(s, 10);
}

std::optional<std::array<URational, 3>> gps_from_floats(const std::optional<std::array<float, 3>>& v) {
    if (!v) return std::nullopt;
    // Degrees and minutes are kept whole and seconds in thousandths: {48, 51, 24.5} gives 48/1,
    // 51/1 and 24500/1000.
    return std::array<URational, 3>{rational_from((*v)[0], 1), rational_from((*v)[1], 1),
                                    rational_from((*v)[2], 1000)};
}

std::optional<std::array<URational, 3>> gps_from_exif(const exif::ExifData& data, uint16_t tag) {
    const exif::Field* f = data.find(tag, exif::Context::Gps);
    // Requiring the Rational type and at least three values keeps the three rational() reads below
    // within the field.
    if (!f || f->type != exif::Type::Rational || f->count < 3) return std::nullopt;
    return std::array<URational, 3>{*f->rational(0), *f->rational(1), *f->rational(2)};
}

std::optional<std::string> exif_ascii(const exif::ExifData& data, uint16_t tag, exif::Context context) {
    const exif::Field* f = data.find(tag, context);
    if (!f) return std::nullopt;
    auto strings = f->strings();
    // Only the first string of a multi-string field is kept.
    if (strings.empty()) return std::nullopt;
    return strings.front();
}

std::string panicked_text(const std::string& shown) { return "raw: decoder panicked on " + shown + " — file skipped"; }

Expected<DecodedImage> decode_raw_unguarded(const std::filesystem::path& path) {
    const std::string shown = pel_platform::path_text(path);
    auto file = raw::RawFile::open(path);
    if (!file) {
        const raw::Error& e = file.error();
        // A crash while opening gets the same "file skipped" text as any later crash.
        if (e.kind == raw::ErrorKind::Crash) return unexpected(panicked_text(shown));
        if (e.kind == raw::ErrorKind::Open) return unexpected("raw: open " + shown + ": " + e.text);
        return unexpected("raw: no decoder for " + shown + ": " + e.text);
    }

    std::optional<RawMetadata> metadata;
    if (auto m = file->metadata()) {
        // The file's own EXIF is read separately; when it cannot be read, raw_metadata_from gets
        // null and uses only the decoder's values.
        auto parsed = exif::read_exif_file(path);
        metadata = raw_metadata_from(*m, parsed ? &*parsed : nullptr);
    } else {
        // A metadata failure other than a crash only loses the EXIF; decoding goes on.
        if (m.error().kind == raw::ErrorKind::Crash) return unexpected(panicked_text(shown));
        PEL_LOG_WARN(kTarget, "raw: metadata failed for {} — no EXIF: {}", shown, m.error().text);
    }

    std::optional<imaging::Image> image;
    if (auto preview = file->embedded_image(imaging::kDefaultAllocationLimit)) {
        // A preview is used only when its long side reaches kPreviewSize; a smaller one is logged
        // and the sensor data is developed instead.
        if (std::max(preview->width, preview->height) >= kPreviewSize) {
            image = std::move(*preview);
        } else {
            PEL_LOG_INFO(kTarget, "raw: {} has only a {}×{} preview — developing instead", shown, preview->width,
                         preview->height);
        }
    }
    // A failed preview, even one LibRaw reports as fatal (a damaged thumbnail), is dropped:
    // the sensor data is developed on a reopened decoder, whose own fault still ends the call.

    if (!image) {
        auto developed = file->develop(false);
        if (!developed) {
            const raw::Error& e = developed.error();
            if (e.kind == raw::ErrorKind::Crash) return unexpected(panicked_text(shown));
            // A Convert failure gets a fixed stage text; every other kind carries the decoder's
            // own text.
            std::string stage = e.kind == raw::ErrorKind::Convert ? "raw: develop produced no image" : e.text;
            return unexpected("raw: no preview and develop failed for " + shown + ": " + stage);
        }
        image = std::move(*developed);
    }

    // Orientation falls back to 1 when there is no metadata or it has no orientation. Both a
    // preview and a developed image are turned upright here.
    uint32_t orientation = metadata && metadata->orientation ? *metadata->orientation : 1;
    return DecodedImage{apply_orientation(std::move(*image), orientation), std::move(metadata)};
}

Expected<DecodedImage> decode_raw(const std::filesystem::path& path) {
    // The wrapper reports LibRaw's faults as values; this catches whatever still escapes
    // (allocation failures, exceptions of our own code), so one file never ends the process.
    try {
        return decode_raw_unguarded(path);
    } catch (...) {
        return unexpected(panicked_text(pel_platform::path_text(path)));
    }
}

// ---- codec road ----------------------------------------------------------------------------

uint32_t exif_orientation(const std::filesystem::path& path) {
    // Failing to read EXIF or to find the tag gives 1, which leaves the image as decoded.
    auto data = exif::read_exif_file(path);
    if (!data) return 1;
    const exif::Field* f = data->find(exif::tag::kOrientation, exif::Context::Primary);
    if (!f) return 1;
    return f->unsigned_value(0).value_or(1);
}

Expected<DecodedImage> decode_codec(const std::filesystem::path& path) {
    auto format = imaging::format_from_file_name(path);
    if (!format) return unexpected(std::move(format).error());
    // The size check runs only when the header yields dimensions; otherwise decoding proceeds
    // under the allocation limit alone.
    if (auto size = imaging::read_dimensions(path, *format)) {
        auto status = check_decode_limit(size->first, size->second);
        if (!status) return unexpected(status.error());
    }
    auto image = imaging::decode_file(path, *format, imaging::DecodeOptions{imaging::kDefaultAllocationLimit});
    if (!image) return unexpected(std::move(image).error());
    return DecodedImage{apply_orientation(std::move(*image), exif_orientation(path)), std::nullopt};
}

}  // namespace

DecodeRoad decode_road(const std::filesystem::path& path) {
    // An empty extension, or one that is not text, names no road and goes to the codecs.
    const auto ext = pel_platform::lower_extension(path);
    if (!ext) return DecodeRoad::Codec;
    // Extensions arrive lowercased, so a name ending in .HEIC also takes the HEIF road.
    if (*ext == "heic" || *ext == "heif" || *ext == "hif") return DecodeRoad::Heif;
    if (is_raw_extension(*ext)) return DecodeRoad::Raw;
    return DecodeRoad::Codec;
}

bool names_no_decoder(const std::filesystem::path& path) {
    // True only on the codec road when the file name maps to no format; HEIF and raw names never
    // count.
    return decode_road(path) == DecodeRoad::Codec && !imaging::format_from_file_name(path);
}

Expected<DecodedImage> decode_image(const std::filesystem::path& path) {
    // Codec breaks out of the switch, so any value not handled above also ends in decode_codec.
    switch (decode_road(path)) {
        case DecodeRoad::Heif: return decode_heif(path);
        case DecodeRoad::Raw: return decode_raw(path);
        case DecodeRoad::Codec: break;
    }
    return decode_codec(path);
}

RawMetadata raw_metadata_from(const raw::Metadata& m, const exif::ExifData* data) {
    using exif::Context;
    RawMetadata out;
    out.make = m.make;
    out.model = m.model;
    out.orientation = m.orientation;
    // EXIF fields are read first; each is later filled from LibRaw's Metadata only when EXIF left
    // it empty. Make, model and orientation come from LibRaw in every case.
    if (data) {
        const auto& d = *data;
        out.capture_date = exif_ascii(d, exif::tag::kDateTimeOriginal, Context::Exif);
        // Falls back to the primary DateTime tag when DateTimeOriginal is missing.
        if (!out.capture_date) out.capture_date = exif_ascii(d, exif::tag::kDateTime, Context::Primary);
        out.sub_sec_time = exif_ascii(d, exif::tag::kSubSecTimeOriginal, Context::Exif);
        if (const auto* f = d.find(exif::tag::kPhotographicSensitivity, Context::Exif))
            if (auto v = f->unsigned_value(0); v && *v <= 0xFFFF) out.iso_speed_rating = uint16_t(*v);
        if (const auto* f = d.find(exif::tag::kRecommendedExposureIndex, Context::Exif)) out.recommended_exposure_index = f->unsigned_value(0);
        if (const auto* f = d.find(exif::tag::kIsoSpeed, Context::Exif)) out.iso_speed = f->unsigned_value(0);
        if (const auto* f = d.find(exif::tag::kExposureTime, Context::Exif)) out.exposure_time = f->rational(0);
        if (const auto* f = d.find(exif::tag::kFNumber, Context::Exif)) out.f_number = f->rational(0);
        if (const auto* f = d.find(exif::tag::kFocalLength, Context::Exif)) out.focal_length = f->rational(0);
        if (const auto* f = d.find(exif::tag::kExposureBias, Context::Exif)) out.exposure_bias = f->srational(0);
        auto lat = gps_from_exif(d, exif::tag::kGpsLatitude);
        auto lon = gps_from_exif(d, exif::tag::kGpsLongitude);
        auto lat_ref = exif_ascii(d, exif::tag::kGpsLatitudeRef, Context::Gps);
        auto lon_ref = exif_ascii(d, exif::tag::kGpsLongitudeRef, Context::Gps);
        // gps is set when any one of the four parts exists, so partial GPS is kept with its
        // missing parts empty.
        if (lat || lon || lat_ref || lon_ref) out.gps = RawGps{lat_ref, lon_ref, lat, lon};
    }
    // What the file's EXIF did not give comes from LibRaw's own reading.
    if (!out.capture_date && m.timestamp) {
        // LibRaw's timestamp is formatted in local time in the EXIF layout YYYY:MM:DD HH:MM:SS,
        // and only when EXIF gave no date.
        std::time_t t = std::time_t(*m.timestamp);
        std::tm tm{};
        if (localtime_r(&t, &tm))
            out.capture_date = fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    // LibRaw's ISO is used only when none of the three EXIF ISO fields is set. For example, 800.4
    // rounds to 800 in iso_speed_rating, while 102400 exceeds 16 bits and goes to
    // recommended_exposure_index.
    if (!out.iso_speed_rating && !out.recommended_exposure_index && !out.iso_speed && m.iso && *m.iso > 0) {
        double iso = std::round(*m.iso);
        if (iso <= 65535) {
            out.iso_speed_rating = uint16_t(iso);
        } else if (iso <= 4294967295.0) {
            out.recommended_exposure_index = uint32_t(iso);
        }
    }
    if (!out.exposure_time && m.shutter_seconds && *m.shutter_seconds > 0)
        out.exposure_time = exposure_from_seconds(*m.shutter_seconds);
    // Aperture and focal length are kept in tenths: f/5.6 gives 56/10, and 23.5 mm gives 235/10.
    if (!out.f_number && m.aperture && *m.aperture > 0) out.f_number = rational_from(*m.aperture, 10);
    if (!out.focal_length && m.focal_length_mm && *m.focal_length_mm > 0)
        out.focal_length = rational_from(*m.focal_length_mm, 10);
    // Unlike the EXIF path, LibRaw's GPS needs a latitude or a longitude; reference letters alone
    // are not enough.
    if (!out.gps && m.gps && (m.gps->latitude || m.gps->longitude)) {
        // Each one-letter reference becomes a one-character string.
        auto ref = [](std::optional<char> c) { return c ? std::optional<std::string>(std::string(1, *c)) : std::nullopt; };
        out.gps = RawGps{ref(m.gps->latitude_ref), ref(m.gps->longitude_ref), gps_from_floats(m.gps->latitude),
                         gps_from_floats(m.gps->longitude)};
    }
    return out;
}

Image apply_orientation(Image image, uint32_t orientation) {
    return imaging::apply_exif_orientation(std::move(image), orientation);
}

pel_platform::Status check_decode_limit(uint32_t width, uint32_t height) {
    // A uint32 × uint32 product always fits in 64 bits. Counts up to kPixelLimit pass; a larger
    // one returns an error text with the width, height, pixel count and limit.
    uint64_t pixels = uint64_t(width) * height;
    if (pixels <= kPixelLimit) return {};
    return unexpected(fmt::format("кадр {}×{} = {} пикс. превышает предел декода {} пикс. - файл слишком велик, "
                                  "чтобы прочитать его целиком без риска аварии",
                                  width, height, pixels, kPixelLimit));
}

}  // namespace vh_photo_core
