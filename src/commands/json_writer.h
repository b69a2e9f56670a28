// The pieces every record writer appends to its output text. The writers stream: they build no
// tree of JSON values, and each record's keys are written in its fixed order by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_text.h"

namespace pel_app_lib {

// A JSON string with the standard escapes (platform/json_text.h); U+2028 and U+2029 are escaped
// too, so the text stays valid when the shell embeds it in a script. A path is its bytes: each
// byte that is not UTF-8 goes as a lone surrogate, which parse_page_json reads back.
inline void append_json_string(std::string_view text, std::string& out) {
    pel_platform::append_json_string(out, text, pel_platform::LineSeparators::Escaped,
                                     pel_platform::InvalidBytes::LoneSurrogates);
}

// The shortest decimal form that reads back to the same double; null when not finite.
void append_json_double(double value, std::string& out);

// A JSON array of strings, each as append_json_string writes it.
void append_json_strings(const std::vector<std::string>& texts, std::string& out);

void append_json_uint(uint64_t value, std::string& out);
void append_json_int(int64_t value, std::string& out);
void append_json_bool(bool value, std::string& out);

}  // namespace pel_app_lib
