// The user's locale as a language tag ("de-AT"), from LC_ALL, then LC_MESSAGES, then LANG; the
// first that is set and not empty decides. "C" and "POSIX" have no language: nullopt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pel_shell {

// "de_AT.UTF-8@euro" → "de-AT"; nullopt for "C", "POSIX" or a text with no language.
std::optional<std::string> language_tag_of(std::string_view posix_locale);

std::optional<std::string> locale_tag();

}  // namespace pel_shell
