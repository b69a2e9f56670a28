#include "platform/json_text.h"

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

void append_json_string(std::string& out, std::string_view text, LineSeparators separators) {
    out.push_back('"');
    const char* const data = text.data();
    const size_t size = text.size();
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
            out += static_cast<unsigned char>(data[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            run = i + 1;
        }
    }
    out.append(data + run, size - run);
    out.push_back('"');
}

}  // namespace pel_platform
