// Display texts of EXIF field values.
#include "imaging/exif.h"

#include "platform/ascii.h"

#include <charconv>
#include <cmath>

namespace pel_imaging::exif {

namespace {

// Wraps s in double quotes. Quotes and backslashes get a backslash, and bytes outside printable
// ASCII become \x with two lowercase hex digits, so a newline becomes \x0a.
void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 32 || c > 126) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Each string is quoted and the strings are joined with ", "; a field with no strings gives an
// empty text.
std::string ascii_text(const Field& field) {
    std::string out;
    bool first = true;
    for (const std::string& s : field.strings()) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, s);
    }
    return out;
}

// "YYYY:MM:DD HH:MM:SS" shown as "YYYY-MM-DD HH:MM:SS"; the all-blank unset date as "unknown".
std::optional<std::string> date_text(const Field& field) {
    auto strings = field.strings();
    if (strings.size() != 1) return std::nullopt;
    const std::string& s = strings[0];
    if (s.size() < 19) return std::nullopt;
    auto separator_at = [](size_t i) { return i == 4 || i == 7 || i == 10 || i == 13 || i == 16; };
    bool digits = true;
    // The digit form accepts longer strings and keeps only the first 19 characters, while the
    // blank form must be exactly 19 characters long.
    bool blanks = s.size() == 19;
    for (size_t i = 0; i < 19; ++i) {
        char want = i == 10 ? ' ' : ':';
        if (separator_at(i)) {
            // A wrong separator rules out both forms.
            if (s[i] != want) digits = blanks = false;
        } else {
            digits = digits && pel_platform::is_ascii_digit(s[i]);
            blanks = blanks && s[i] == ' ';
        }
    }
    if (digits) {
        // Only the two date separators change; the time keeps its colons.
        std::string out = s.substr(0, 19);
        out[4] = '-';
        out[7] = '-';
        return out;
    }
    if (blanks) return std::string("unknown");
    // Any other text falls back to the general quoted form.
    return std::nullopt;
}

void append_values(std::string& out, const Field& field) {
    // Prints count values. Undefined values print each raw byte as a number, rationals as an
    // unreduced num/den, floats through shortest_decimal and other types as int64.
    for (uint32_t i = 0; i < field.count; ++i) {
        if (i > 0) out += ", ";
        switch (field.type) {
            case Type::Rational: {
                auto r = *field.rational(i);
                out += std::to_string(r.num) + "/" + std::to_string(r.den);
                break;
            }
            case Type::SRational: {
                auto r = *field.srational(i);
                out += std::to_string(r.num) + "/" + std::to_string(r.den);
                break;
            }
            case Type::Float:
            case Type::Double: out += shortest_decimal(*field.number(i)); break;
            case Type::Undefined: out += std::to_string(field.bytes[i]); break;
            default: out += std::to_string(int64_t(*field.number(i))); break;
        }
    }
}

std::string general_text(const Field& field) {
    if (field.type == Type::Ascii) return ascii_text(field);
    std::string out;
    append_values(out, field);
    return out;
}

}  // namespace

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of a double needs at most about 330 characters.
    char buf[400];
    // With fixed format and no precision, to_chars gives the shortest fixed text that reads back
    // as the same double: 250.0 gives "250", 0.1 gives "0.1", and 1e20 gives twenty-one digits.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string display_text(const Field& field) {
    const bool gps = field.context == Context::Gps;
    // Dates are reformatted only outside the GPS context and only for ASCII; a text that fits
    // neither date form falls through to the general text.
    if (!gps && (field.tag == tag::kDateTime || field.tag == tag::kDateTimeOriginal) && field.type == Type::Ascii) {
        if (auto date = date_text(field)) return *date;
    }
    if (!gps && field.tag == tag::kExposureTime && field.type == Type::Rational && field.count > 0) {
        auto r = *field.rational(0);
        // Values under one second are shown as a reciprocal, so 1/250 gives "1/250" and 2/3 gives
        // "1/1.5". One second or more is shown as a decimal, so 5/2 gives "2.5". A zero numerator
        // over a non-zero denominator falls through to the general fraction text.
        if (r.num != 0 && r.num < r.den) return "1/" + shortest_decimal(double(r.den) / double(r.num));
        if (r.num >= r.den) return shortest_decimal(double(r.num) / double(r.den));
    }
    // Focal lengths show each value as a decimal rather than as a fraction.
    if (!gps && field.tag == tag::kFocalLength && (field.type == Type::Rational || field.type == Type::SRational)) {
        std::string out;
        for (uint32_t i = 0; i < field.count; ++i) {
            if (i > 0) out += ", ";
            out += shortest_decimal(*field.number(i));
        }
        return out;
    }
    if (gps && (field.tag == tag::kGpsLatitudeRef || field.tag == tag::kGpsLongitudeRef) && field.type == Type::Ascii) {
        auto strings = field.strings();
        // A single uppercase letter is returned bare; anything else gets the quoted general text.
        if (strings.size() == 1 && strings[0].size() == 1 && strings[0][0] >= 'A' && strings[0][0] <= 'Z')
            return strings[0];
    }
    return general_text(field);
}

}  // namespace pel_imaging::exif
