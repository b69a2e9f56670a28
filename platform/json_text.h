// A JSON string literal of a UTF-8 text, written straight into an output text.
#pragma once

#include <string>
#include <string_view>

namespace pel_platform {

// What becomes of U+2028 and U+2029, which JSON allows as they are but older script parsers took
// for line ends.
enum class LineSeparators : bool { AsTheyAre, Escaped };

// The quotes and the standard escapes: quote, backslash and every control character below U+0020
// (the short forms \b \f \n \r \t where they exist, \u00XX otherwise). Other bytes pass unchanged.
void append_json_string(std::string& out, std::string_view utf8,
                        LineSeparators separators = LineSeparators::AsTheyAre);

}  // namespace pel_platform
