/*
 * Collects a photo's capture metadata into PhotoMetadata and an ExifSummary. read_photo_metadata
 * takes one of two roads: the RAW decoder's block when it is given, or otherwise the EXIF data
 * read from the file. Both roads share the date handling (ISO text plus milliseconds since the
 * Unix epoch, with sub-seconds), the orientation names, and the conversion of degrees, minutes and
 * seconds to signed decimal degrees. The summary is attached only when has_summary_key reports a
 * value.
 */
#include "vh-photo-core/src/meta.h"

#include "platform/ascii.h"

#include <cmath>
#include <fmt/format.h>

namespace vh_photo_core {

namespace exif = pel_imaging::exif;
using exif::Context;

namespace {

using namespace exif::tag;

// Space plus tab through carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// True at the end or on a byte that is not a UTF-8 continuation byte (10xxxxxx), so a cut there
// keeps characters whole.
bool on_char_boundary(std::string_view s, size_t pos) {
    return pos == s.size() || (pos < s.size() && (uint8_t(s[pos]) & 0xC0) != 0x80);
}

using pel_platform::ascii_upper;

// Floor division, so the civil-date arithmetic holds for negative years too.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A zero denominator gives 0 instead of an infinity or NaN.
double quotient_or_zero(uint32_t num, uint32_t den) { return den == 0 ? 0.0 : double(num) / double(den); }

std::optional<std::string> non_empty_trimmed(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

std::optional<uint32_t> first_unsigned(const exif::ExifData& data, uint16_t tag, Context context) {
    const exif::Field* f = data.find(tag, context);
    return f ? f->unsigned_value(0) : std::nullopt;
}

// A field with no value counts as missing, so a later tag can stand in for it.
std::optional<std::string> field_text(const exif::ExifData& data, uint16_t tag, Context context) {
    const exif::Field* f = data.find(tag, context);
    if (!f || f->count == 0) return std::nullopt;
    return exif::display_text(*f);
}

// Exposure time and focal length are shown whenever their tag is there, even with no value.
std::optional<std::string> shown_field_text(const exif::ExifData& data, uint16_t tag, Context context) {
    const exif::Field* f = data.find(tag, context);
    if (!f) return std::nullopt;
    return exif::display_text(*f);
}

// The ISO text is always set, even for text that does not parse; the milliseconds are set only
// when the date parses.
void set_date(PhotoMetadata& meta, ExifSummary& summary, std::string_view date,
              std::optional<std::string_view> sub_seconds) {
    summary.date_taken = exif_datetime_to_iso(date);
    if (auto ms = parse_exif_datetime(date)) meta.date_taken_ms = *ms + subsec_millis(sub_seconds);
}

void read_exif_road(const std::filesystem::path& path, PhotoMetadata& meta, ExifSummary& s) {
    auto parsed = exif::read_exif_file(path);
    // An unreadable file leaves both records at their defaults.
    if (!parsed) return;
    const exif::ExifData& data = *parsed;

    s.camera_make = exif_text(data, kMake, Context::Primary);
    s.camera_model = exif_text(data, kModel, Context::Primary);
    s.iso = first_unsigned(data, kPhotographicSensitivity, Context::Exif);
    if (const auto* f = data.find(kFNumber, Context::Exif))
        if (auto r = f->rational(0)) s.f_number = double(r->num) / double(r->den);
    s.exposure_time = shown_field_text(data, kExposureTime, Context::Exif);
    s.focal_length = shown_field_text(data, kFocalLength, Context::Exif);

    // DateTimeOriginal comes first; DateTime fills in when it is missing or has no value. The
    // sub-seconds come from SubSecTimeOriginal either way.
    auto date = field_text(data, kDateTimeOriginal, Context::Exif);
    if (!date) date = field_text(data, kDateTime, Context::Primary);
    if (date) {
        auto sub = exif_text(data, kSubSecTimeOriginal, Context::Exif);
        set_date(meta, s, *date, sub ? std::optional<std::string_view>(*sub) : std::nullopt);
    }

    s.gps_lat = exif_gps_coordinate(data, kGpsLatitude, kGpsLatitudeRef, 'S');
    s.gps_lon = exif_gps_coordinate(data, kGpsLongitude, kGpsLongitudeRef, 'W');
    meta.orientation = orientation_text(first_unsigned(data, kOrientation, Context::Primary));
    // Without an XResolution tag, meta.dpi is left as it was.
    if (const auto* f = data.find(kXResolution, Context::Primary)) meta.dpi = dpi(f->rational(0));
    if (const auto* f = data.find(kExposureBias, Context::Exif))
        if (auto r = f->srational(0)) meta.exposure_bias = double(r->num) / double(r->den);
}

void read_raw_road(const RawMetadata& raw, PhotoMetadata& meta, ExifSummary& s) {
    s.camera_make = non_empty_trimmed(raw.make);
    s.camera_model = non_empty_trimmed(raw.model);
    if (raw.capture_date) {
        set_date(meta, s, *raw.capture_date,
                 raw.sub_sec_time ? std::optional<std::string_view>(*raw.sub_sec_time) : std::nullopt);
    }
    // Preference order is iso_speed_rating, then recommended_exposure_index, then iso_speed, which
    // may itself be absent.
    if (raw.iso_speed_rating) {
        s.iso = *raw.iso_speed_rating;
    } else if (raw.recommended_exposure_index) {
        s.iso = *raw.recommended_exposure_index;
    } else {
        s.iso = raw.iso_speed;
    }
    // Kept as stored, for example "1/250".
    if (raw.exposure_time) s.exposure_time = fmt::format("{}/{}", raw.exposure_time->num, raw.exposure_time->den);
    if (raw.f_number) s.f_number = quotient_or_zero(raw.f_number->num, raw.f_number->den);
    // Rounded to whole millimetres: 50/1 gives "50 mm", and a zero denominator gives "0 mm".
    if (raw.focal_length)
        s.focal_length = fmt::format("{:.0f} mm", quotient_or_zero(raw.focal_length->num, raw.focal_length->den));
    if (raw.gps) {
        s.gps_lat = raw_gps_coordinate(raw.gps->latitude, raw.gps->latitude_ref, 'S');
        s.gps_lon = raw_gps_coordinate(raw.gps->longitude, raw.gps->longitude_ref, 'W');
    }
    meta.orientation = orientation_text(raw.orientation);
    if (raw.exposure_bias) {
        const SRational& b = *raw.exposure_bias;
        meta.exposure_bias = b.den == 0 ? 0.0 : double(b.num) / double(b.den);
    }
}

}  // namespace

PhotoMetadata read_photo_metadata(const std::filesystem::path& path, const std::optional<RawMetadata>& raw_metadata) {
    PhotoMetadata meta;
    ExifSummary summary;
    // With a RAW block, the file's EXIF data is not read at all.
    if (raw_metadata) {
        read_raw_road(*raw_metadata, meta, summary);
    } else {
        read_exif_road(path, meta, summary);
    }
    // iso is copied on both roads, even when the summary is not attached.
    meta.iso = summary.iso;
    if (summary.has_summary_key()) meta.exif = std::move(summary);
    return meta;
}

// Trims, strips leading and trailing double quotes, then trims again, so ` "Canon" ` gives Canon
// and a quotes-only value gives nothing.
std::optional<std::string> exif_text(const exif::ExifData& data, uint16_t tag, Context context) {
    auto text = field_text(data, tag, context);
    if (!text) return std::nullopt;
    std::string_view t = trim(*text);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    return non_empty_trimmed(t);
}

// Parses the half-open range [start, end). It rejects ranges past the text or that split a UTF-8
// character, accepts one optional sign, then digits only.
std::optional<int64_t> parse_date_field(std::string_view text, size_t start, size_t end) {
    if (start > end || end > text.size()) return std::nullopt;
    if (!on_char_boundary(text, start) || !on_char_boundary(text, end)) return std::nullopt;
    std::string_view s = trim(text.substr(start, end - start));
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulated on the negative side, whose range holds the positive one.
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // value·10 - digit must stay at or above INT64_MIN. Truncating the negative quotient
        // toward zero rounds it up, which is exactly the smallest value allowed.
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so only its negative text is accepted.
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

// Reads fields by fixed position; the characters at 10, 13 and 16 are not checked. Day 31 is
// accepted in any month and rolls into the next one in days_from_civil, and second 60 is allowed.
std::optional<int64_t> parse_exif_datetime(std::string_view text) {
    std::string_view t = trim(text);
    if (t.size() < 19) return std::nullopt;
    auto separator = [](char c) { return c == ':' || c == '-'; };
    if (!separator(t[4]) || !separator(t[7])) return std::nullopt;
    auto year = parse_date_field(t, 0, 4);
    auto month = parse_date_field(t, 5, 7);
    auto day = parse_date_field(t, 8, 10);
    auto hour = parse_date_field(t, 11, 13);
    auto minute = parse_date_field(t, 14, 16);
    auto second = parse_date_field(t, 17, 19);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*year < 1 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 ||
        *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 || *second > 60)
        return std::nullopt;
    return days_from_civil(*year, *month, *day, *hour, *minute, *second);
}

// Returns milliseconds. Years are shifted to start in March, so a leap day falls at the end. Month
// 3 becomes m = 0 with doy = day - 1; month 1 becomes m = 10 of the previous year with doy = 306 +
// day - 1. The constant 719468 moves day zero to the Unix epoch.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t m = month <= 2 ? month + 9 : month - 3;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - 400 * era;
    int64_t doy = (153 * m + 2) / 5 + day - 1;
    int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    int64_t days = 146097 * era + doe - 719468;
    return (86400 * days + 3600 * hour + 60 * minute + second) * 1000;
}

// Reads only the leading digits, as fractions of a second: "5" gives 500, "12" gives 120, and
// "123456" gives 123.
int64_t subsec_millis(std::optional<std::string_view> text) {
    if (!text) return 0;
    std::string_view t = trim(*text);
    size_t run = 0;
    while (run < t.size() && t[run] >= '0' && t[run] <= '9') ++run;
    if (run == 0) return 0;
    int64_t value = 0;
    for (size_t i = 0; i < std::min<size_t>(run, 3); ++i) value = value * 10 + (t[i] - '0');
    if (run == 2) value *= 10;
    if (run == 1) value *= 100;
    return value;
}

std::string exif_datetime_to_iso(std::string_view text) {
    std::string_view t = trim(text);
    // Only ':' is accepted at 4 and 7, unlike parse_exif_datetime; other text comes back trimmed
    // but unchanged. Anything past 19 characters is dropped.
    if (t.size() < 19 || t[4] != ':' || t[7] != ':') return std::string(t);
    if (!on_char_boundary(t, 10) || !on_char_boundary(t, 11) || !on_char_boundary(t, 19)) return std::string(t);
    std::string out;
    out.reserve(19);
    out.append(t.substr(0, 4)).append("-").append(t.substr(5, 2)).append("-").append(t.substr(8, 2));
    out.append("T").append(t.substr(11, 8));
    return out;
}

std::optional<double> exif_gps_coordinate(const exif::ExifData& data, uint16_t value_tag, uint16_t ref_tag,
                                          char negative) {
    const exif::Field* f = data.find(value_tag, Context::Gps);
    // Needs rational values with at least degrees, minutes and seconds.
    if (!f || f->type != exif::Type::Rational || f->count < 3) return std::nullopt;
    auto part = [&](size_t i) {
        auto r = *f->rational(i);
        return double(r.num) / double(r.den);
    };
    // Example: 40, 30, 36 gives 40 + 0.5 + 0.01 = 40.51.
    double v = part(0) + part(1) / 60.0 + part(2) / 3600.0;
    auto ref = field_text(data, ref_tag, Context::Gps);
    // The first reference character, uppercased, equal to 'S' or 'W' makes the value negative.
    if (ref && !ref->empty() && ascii_upper((*ref)[0]) == negative) v = -v;
    return v;
}

std::optional<double> raw_gps_coordinate(const std::optional<std::array<URational, 3>>& value,
                                         const std::optional<std::string>& ref, char negative) {
    if (!value) return std::nullopt;
    const auto& p = *value;
    // Zero denominators count as 0 here.
    double v = quotient_or_zero(p[0].num, p[0].den) + quotient_or_zero(p[1].num, p[1].den) / 60.0 +
               quotient_or_zero(p[2].num, p[2].den) / 3600.0;
    // A multi-byte first character never equals an ASCII letter, so its first byte decides.
    if (ref && !ref->empty() && ascii_upper((*ref)[0]) == negative) v = -v;
    return v;
}

// Absent means 1, Top-left; numbers outside 1..8 give "Unknown".
std::string orientation_text(std::optional<uint32_t> orientation) {
    if (!orientation) return "Top-left";
    switch (*orientation) {
        case 1: return "Top-left";
        case 2: return "Top-right";
        case 3: return "Bottom-right";
        case 4: return "Bottom-left";
        case 5: return "Left-top";
        case 6: return "Right-top";
        case 7: return "Right-bottom";
        case 8: return "Left-bottom";
        default: return "Unknown";
    }
}

// Absent gives 72. 0/0 (NaN) gives 0. The value is rounded, so 71.5 gives 72. Non-positive results
// give 0, and large values or x/0 saturate at the uint32_t maximum.
uint32_t dpi(std::optional<URational> x_resolution) {
    if (!x_resolution) return 72;
    double q = double(x_resolution->num) / double(x_resolution->den);
    if (std::isnan(q)) return 0;
    double r = std::round(q);  // halves away from zero
    if (r <= 0) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return uint32_t(r);
}

}  // namespace vh_photo_core
