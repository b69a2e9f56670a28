/*
 * Decodes and encodes single UTF-8 sequences. decode_utf8 gets the payload bits and the number of
 * continuation bytes from the lead byte. It checks each continuation byte against its allowed
 * range before shifting in its six bits. On failure it returns U+FFFD with the number of bytes
 * accepted so far. is_valid_utf8 and utf8_lossy advance by that length, so each ill-formed run
 * moves them on by at least one byte.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace pel_platform {

Utf8Sequence decode_utf8(std::string_view s, size_t at) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto b0 = static_cast<uint8_t>(s[at]);
    if (b0 < 0x80) return {b0, 1, true};
    size_t need;
    char32_t c;
    // The range of the second byte narrows for the leads whose plain range would let in overlong
    // forms (E0, F0), surrogates (ED) or values above U+10FFFF (F4).
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Bytes outside every lead range, including stray continuation bytes, are taken alone as a
        // one-byte ill-formed sequence.
        return {kReplacement, 1, false};
    }
    size_t n = 1;
    for (size_t k = 0; k < need; ++k, ++n) {
        // A sequence cut off by the end of the text keeps the bytes seen so far; "\xE2\x82" at the
        // end gives length 2.
        if (at + n >= s.size()) return {kReplacement, n, false};
        const auto b = static_cast<uint8_t>(s[at + n]);
        // Only the first continuation byte uses the narrowed range. A rejected byte is not
        // counted, so it starts the next decode: E0 80 gives length 1.
        if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) return {kReplacement, n, false};
        // For C3 A9, c starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    return {c, n, true};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // For 0xE9 this gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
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

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = decode_utf8(bytes, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = decode_utf8(bytes, i);
        if (sequence.valid) {
            // A valid sequence is copied from the input bytes as they are.
            out.append(bytes.substr(i, sequence.length));
        } else {
            // Each ill-formed run becomes the three bytes of U+FFFD, so the output can grow past
            // the reserved size.
            append_utf8(out, sequence.code_point);
        }
        i += sequence.length;
    }
    return out;
}

}  // namespace pel_platform
