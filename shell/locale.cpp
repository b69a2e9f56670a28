/*
 * Turns a POSIX locale value into a language tag and takes that value from the first locale
 * variable that is set.
 */
#include "shell/locale.h"

#include <cstdlib>

#include "platform/ascii.h"

namespace pel_shell {

std::optional<std::string> language_tag_of(std::string_view value) {
    // Encoding and modifier go first: "de_AT.UTF-8@euro" and "de_AT@euro" both become "de_AT".
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
    const auto sep = value.find('_');
    const std::string_view language = value.substr(0, sep);
    if (language.empty()) return std::nullopt;
    for (char c : language)
        if (!pel_platform::is_ascii_alpha(c)) return std::nullopt;
    std::string tag = pel_platform::ascii_lower(language);
    // The region is appended as written, its case kept; "en_" has nothing after the separator and
    // gives "en".
    if (sep != std::string_view::npos && sep + 1 < value.size()) {
        tag += '-';
        tag += value.substr(sep + 1);
    }
    return tag;
}

std::optional<std::string> locale_tag() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first set variable decides even when it yields nothing: LC_ALL=C with LANG=de_DE
        // gives nullopt.
        if (v && *v) return language_tag_of(v);
    }
    return std::nullopt;
}

}  // namespace pel_shell
