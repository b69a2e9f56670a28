/*
 * Turns a file extension into a glob that matches it in any letter case, one bracket pair per
 * letter.
 */
#include "shell/dialog_filters.h"

#include "platform/ascii.h"

namespace pel_shell {

std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        if (pel_platform::is_ascii_alpha(c)) {
            pattern += '[';
            pattern += pel_platform::ascii_lower(c);
            pattern += pel_platform::ascii_upper(c);
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace pel_shell
