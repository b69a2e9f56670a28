/*
 * Lower-cases UTF-8 text the same way whatever the user's locale is. decode turns the text into
 * parallel arrays: one entry per valid code point, or one per byte of an invalid sequence, with a
 * flag saying which. unicode_to_lower then maps each entry. Invalid bytes are copied back
 * unchanged, U+0130 and capital sigma are special cases, and every other character goes through
 * simple_lower. That function handles ASCII itself and uses a C.UTF-8 locale, created on first
 * use, for everything else.
 */
#include "platform/unicode_case.h"

#include "platform/ascii.h"
#include "platform/log.h"
#include "platform/utf8.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pel_platform {
namespace {

// The C.UTF-8 locale carries the whole Unicode case table and no language tailoring.
locale_t case_locale() {
    // A function-local static is initialised once, even across threads. A missing locale is
    // therefore logged only once, and the null handle is kept so later calls fall back to ASCII.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) {
            PEL_LOG_ERROR("pel_platform::unicode_case",
                          "locale C.UTF-8 is missing; only ASCII letters are lower-cased");
        }
        return l;
    }();
    return locale;
}

// Index i means the same position in chars and in valid, so the two vectors always have the same
// length.
struct Decoded {
    std::vector<char32_t> chars;
    std::vector<bool> valid;  // false: the byte at this index was not part of a valid sequence
};

// Decodes valid sequences; each byte of an invalid one is kept as its own value with valid=false.
Decoded decode(std::string_view s) {
    Decoded d;
    for (size_t i = 0; i < s.size();) {
        const Utf8Sequence sequence = decode_utf8(s, i);
        if (sequence.valid) {
            d.chars.push_back(sequence.code_point);
            d.valid.push_back(true);
            i += sequence.length;
            continue;
        }
        // Each byte of the maximal subpart gets its own entry holding its raw value. For
        // "\xE2\x82A", decode_utf8 reports length 2, so two invalid entries are added and 'A' is
        // decoded next.
        for (const size_t end = i + sequence.length; i < end; ++i) {
            d.chars.push_back(static_cast<uint8_t>(s[i]));
            d.valid.push_back(false);
        }
    }
    return d;
}

char32_t simple_lower(char32_t c) {
    // ASCII never needs the locale, so it is lower-cased even when the locale failed to load.
    if (c < 0x80) return static_cast<unsigned char>(ascii_lower(static_cast<char>(c)));
    const locale_t l = case_locale();
    if (l == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l));
}

bool is_cased(char32_t c) {
    if (c < 0x80) return is_ascii_alpha(static_cast<char>(c));
    const locale_t l = case_locale();
    if (l == static_cast<locale_t>(nullptr)) return false;
    const auto w = static_cast<wint_t>(c);
    // A character counts as cased when the locale classes it as upper or lower case, or when it
    // maps to a different character in either direction.
    return iswupper_l(w, l) || iswlower_l(w, l) || towlower_l(w, l) != w || towupper_l(w, l) != w;
}

// The characters that the final-sigma context skips over: word-internal punctuation, modifier
// letters and symbols, combining marks and format controls.
bool is_case_ignorable(char32_t c) {
    switch (c) {
        case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD: case 0xAF:
        case 0xB4: case 0xB7: case 0xB8: case 0x387: case 0x5F4: case 0x2018: case 0x2019:
        case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E:
        case 0xFF1A: case 0xFF3E: case 0xFF40:
            return true;
        default:
            break;
    }
    return (c >= 0x2B0 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5BD) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// Capital sigma becomes final when a cased character comes before it and none follows, skipping
// case-ignorable characters in both directions. For "ΟΔΟΣ", the Ο before it is cased and nothing
// follows, so the result is ς; a lone "Σ" becomes σ. An invalid byte stops the search: before the
// sigma it counts as not cased, and after it counts as the end of the text.
bool final_sigma_context(const Decoded& d, size_t at) {
    bool cased_before = false;
    for (size_t i = at; i-- > 0;) {
        if (!d.valid[i]) break;
        if (is_case_ignorable(d.chars[i])) continue;
        cased_before = is_cased(d.chars[i]);
        break;
    }
    if (!cased_before) return false;
    for (size_t i = at + 1; i < d.chars.size(); ++i) {
        if (!d.valid[i]) break;
        if (is_case_ignorable(d.chars[i])) continue;
        return !is_cased(d.chars[i]);
    }
    return true;
}

}  // namespace

std::string unicode_to_lower(std::string_view text) {
    const Decoded d = decode(text);
    std::string out;
    // This is only a hint, because the output can be longer than the input: U+0130 takes two bytes
    // but becomes three.
    out.reserve(text.size());
    for (size_t i = 0; i < d.chars.size(); ++i) {
        const char32_t c = d.chars[i];
        if (!d.valid[i]) {
            // c holds the raw byte value, so pushing it back restores the original byte.
            out.push_back(static_cast<char>(c));
        } else if (c == 0x130) {
            out.append("i\xCC\x87");
        } else if (c == 0x3A3) {
            append_utf8(out, final_sigma_context(d, i) ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace pel_platform
