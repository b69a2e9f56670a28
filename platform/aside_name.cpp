/*
 * Checks and makes the names a delete gives files it sets aside: the prefix, then the process id
 * and count in decimal and the stamp in lower-case hex, joined by dashes. is_aside_name tests only
 * the prefix; is_aside_name_form splits the rest at its first two dashes and checks each part with
 * is_number, so only the exact form aside_name writes passes.
 */
#include "platform/aside_name.h"

#include <fmt/format.h>

namespace pel_platform {
namespace {

// One number of the form: digits of the base, no leading zero, within 64 bits.
bool is_number(std::string_view text, bool hex) {
    // Twenty decimal or sixteen hex digits hold any 64-bit value, and the 128-bit sum cannot
    // overflow at that length.
    if (text.empty() || text.size() > (hex ? 16u : 20u)) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    unsigned __int128 value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    // "18446744073709551616" has twenty digits, yet it exceeds UINT64_MAX and is refused here.
    return value <= UINT64_MAX;
}

}  // namespace

bool is_aside_name(std::string_view name) { return name.starts_with(kAsideNamePrefix); }

bool is_aside_name_form(std::string_view name) {
    if (!is_aside_name(name)) return false;
    std::string_view rest = name.substr(kAsideNamePrefix.size());
    const size_t first = rest.find('-');
    if (first == std::string_view::npos) return false;
    const size_t second = rest.find('-', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view pid = rest.substr(0, first);
    // The stamp runs to the end, so a third dash fails its hex check.
    return is_number(pid, false) && pid != "0" && is_number(rest.substr(first + 1, second - first - 1), false) &&
           is_number(rest.substr(second + 1), true);
}

std::string aside_name(uint64_t pid, uint64_t count, uint64_t stamp) {
    return fmt::format("{}{}-{}-{:x}", kAsideNamePrefix, pid, count, stamp);
}

}  // namespace pel_platform
