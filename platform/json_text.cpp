#include "platform/json_text.h"

#include "platform/ascii.h"

#include "platform/utf8.h"

namespace pel_platform {
namespace {

// What an ASCII byte becomes inside a JSON string: 0 when it stays as it is, 'u' for the
// \u00XX form, otherwise the letter after the backslash.
constexpr auto kEscapes = [] {
    struct Table { char of[128] = {}; } t;
    for (int c = 0; c < 0x20; ++c) t.of[c] = 'u';
    t.of[int('\b')] = 'b';
    t.of[int('\f')] = 'f';
    t.of[int('\n')] = 'n';
    t.of[int('\r')] = 'r';
    t.of[int('\t')] = 't';
    t.of[int('"')] = '"';
    t.of[int('\\')] = '\\';
    return t;
}();

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view text, LineSeparators separators, InvalidBytes invalid) {
    out.push_back('"');
    const char* const data = text.data();
    const size_t size = text.size();
    // Bytes from run up to i are still owed to out, so every escape first appends that stretch and
    // then moves run past itself.
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            const char escape = kEscapes.of[c];
            if (escape == 0) continue;
            out.append(data + run, i - run);
            out.push_back('\\');
            out.push_back(escape);
            if (escape == 'u') {
                out += "00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            }
            run = i + 1;
        } else if (separators == LineSeparators::Escaped && c == 0xE2 && i + 2 < size && static_cast<unsigned char>(data[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(data[i + 2]) & 0xFE) == 0xA8) {
            // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR
            out.append(data + run, i - run);
            // The mask 0xFE in the test above accepts a third byte of 0xA8 or 0xA9, and that byte
            // alone decides between the two escapes.
            out += static_cast<unsigned char>(data[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            run = i + 1;
        } else if (invalid == InvalidBytes::LoneSurrogates) {
            const Utf8Sequence sequence = decode_utf8(text, i);
            if (sequence.valid) {
                i += sequence.length - 1;
                continue;
            }
            out.append(data + run, i - run);
            for (size_t k = i; k < i + sequence.length; ++k) {
                const auto b = static_cast<unsigned char>(data[k]);
                out += "\\udc";
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 0xF]);
            }
            i += sequence.length - 1;
            run = i + 1;
        }
    }
    out.append(data + run, size - run);
    out.push_back('"');
}

namespace {

// The value of the four hex digits at json[at], or -1.
int escape_value(std::string_view json, size_t at) {
    // Fewer than four characters left, or any non-hex digit, gives -1.
    if (at + 4 > json.size()) return -1;
    int value = 0;
    for (size_t k = at; k < at + 4; ++k) {
        const int d = pel_platform::ascii_hex_digit(json[k]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

std::optional<std::string> mark_escaped_bytes(std::string_view json) {
    std::string out;
    bool marked = false;
    bool in_string = false;
    size_t run = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Outside strings only an opening quote matters; inside, escapes are stepped over so an
        // escaped quote never ends the string.
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\' || i + 1 >= json.size()) continue;
        if (json[i + 1] != 'u') {
            ++i;  // a two-character escape, \" among them
            continue;
        }
        const int value = escape_value(json, i + 2);
        if (value < 0) continue;  // the parser refuses it
        // A high surrogate followed by a valid low one is a single character; skipping eleven
        // more, plus the loop's step, passes all twelve characters.
        if (value >= 0xD800 && value <= 0xDBFF && i + 7 < json.size() && json[i + 6] == '\\' && json[i + 7] == 'u') {
            const int low = escape_value(json, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;  // a pair: one character
                continue;
            }
        }
        if (value == 0 || (value >= 0xDC80 && value <= 0xDCFF)) {
            out.append(json.data() + run, i - run);
            out += "\\u0000";
            if (value == 0) {
                out += "\\u0000";
            } else {
                out.append(json.data() + i + 4, 2);
                marked = true;
            }
            run = i + 6;
        }
        // This step plus the loop's increment passes the six characters of the escape.
        i += 5;
    }
    if (!marked) return std::nullopt;
    out.append(json.data() + run, json.size() - run);
    return out;
}

std::string marked_bytes_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A zero at the very end, or one followed by neither a zero nor two hex digits, is copied
        // as it stands.
        if (text[i] != '\0' || i + 1 >= text.size()) {
            out.push_back(text[i]);
        } else if (text[i + 1] == '\0') {
            out.push_back('\0');
            ++i;
        } else if (i + 2 < text.size() && pel_platform::ascii_hex_digit(text[i + 1]) >= 0 && pel_platform::ascii_hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(pel_platform::ascii_hex_digit(text[i + 1]) * 16 + pel_platform::ascii_hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace pel_platform
