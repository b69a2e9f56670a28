#include "platform/unicode_case.h"

#include "platform/log.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pel_platform {
namespace {

// The C.UTF-8 locale carries the whole Unicode case table and no language tailoring.
locale_t case_locale() {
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

struct Decoded {
    std::vector<char32_t> chars;
    std::vector<bool> valid;  // false: the byte at this index was not part of a valid sequence
};

// Decodes valid sequences; an invalid byte is kept as its own value with valid=false.
Decoded decode(std::string_view s) {
    Decoded d;
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<uint8_t>(s[i]);
        size_t need = 0;
        char32_t c = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) {
            d.chars.push_back(b0);
            d.valid.push_back(true);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1, c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2, c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3, c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        bool ok = need > 0 && i + need < s.size();
        if (ok) {
            for (size_t k = 1; k <= need; ++k) {
                const auto b = static_cast<uint8_t>(s[i + k]);
                const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
                if (b < l || b > h) { ok = false; break; }
                c = (c << 6) | (b & 0x3F);
            }
        }
        if (!ok) {
            d.chars.push_back(b0);
            d.valid.push_back(false);
            ++i;
            continue;
        }
        d.chars.push_back(c);
        d.valid.push_back(true);
        i += need + 1;
    }
    return d;
}

char32_t simple_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const locale_t l = case_locale();
    if (l == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l));
}

bool is_cased(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const locale_t l = case_locale();
    if (l == static_cast<locale_t>(nullptr)) return false;
    const auto w = static_cast<wint_t>(c);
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

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string unicode_to_lower(std::string_view text) {
    const Decoded d = decode(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < d.chars.size(); ++i) {
        const char32_t c = d.chars[i];
        if (!d.valid[i]) {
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
