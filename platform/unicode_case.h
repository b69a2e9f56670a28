// Locale-independent Unicode lower-casing of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace pel_platform {

// The full (not locale-tailored) lower-case mapping of valid UTF-8 text: every character by its
// Unicode lower case, U+0130 to "i" with a combining dot, and capital sigma at the end of a word
// to final sigma. The user's locale never changes the result (a Turkish locale keeps "I" -> "i").
// Invalid sequences are copied unchanged.
std::string unicode_to_lower(std::string_view text);

}  // namespace pel_platform
