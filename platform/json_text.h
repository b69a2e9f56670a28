// A JSON string literal of a UTF-8 text, written straight into an output text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pel_platform {

// What becomes of U+2028 and U+2029, which JSON allows as they are but older script parsers took
// for line ends.
enum class LineSeparators : bool { AsTheyAre, Escaped };

// What becomes of a byte that is not part of valid UTF-8. A file name is bytes: written as the
// lone surrogate U+DC00 + byte (\udcXX), it reaches the page and comes back as the same bytes.
enum class InvalidBytes : bool { AsTheyAre, LoneSurrogates };

// The quotes and the standard escapes: quote, backslash and every control character below U+0020
// (the short forms \b \f \n \r \t where they exist, \u00XX otherwise). Other bytes pass unchanged,
// unless `invalid` asks for the bytes of ill-formed sequences to be escaped.
void append_json_string(std::string& out, std::string_view utf8,
                        LineSeparators separators = LineSeparators::AsTheyAre,
                        InvalidBytes invalid = InvalidBytes::AsTheyAre);

// The reading side of the lone surrogates, in two steps around a strict JSON parser, which
// refuses them. First the text: inside strings, each lone \udc80..\udcff becomes \u0000 and the
// byte's two hex digits, and each \u0000 becomes two; nullopt when the text holds no lone
// \udc80..\udcff. Then each string the parser read: marked_bytes_text undoes the marks, giving
// the bytes (and the zero characters) the page meant.
std::optional<std::string> mark_escaped_bytes(std::string_view json);
std::string marked_bytes_text(std::string_view text);

}  // namespace pel_platform
