#include "platform/path_text.h"

#include <cstdint>

namespace pel_platform {
namespace {

// Length of the valid UTF-8 sequence at s[i], or the length of its maximal invalid prefix
// (at least 1) with valid=false.
size_t next_sequence(std::string_view s, size_t i, bool& valid) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    valid = true;
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        valid = false;
        return 1;
    }
    size_t n = 1;
    for (size_t k = 0; k < need; ++k) {
        if (i + n >= s.size()) { valid = false; return n; }
        const auto b = static_cast<uint8_t>(s[i + n]);
        const uint8_t l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) { valid = false; return n; }
        ++n;
    }
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        bool valid;
        i += next_sequence(bytes, i, valid);
        if (!valid) return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        bool valid;
        const size_t n = next_sequence(bytes, i, valid);
        if (valid) {
            out.append(bytes.substr(i, n));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += n;
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace pel_platform
