// The shell's texts for an argument that a command cannot read, the same for every command. The
// page sees "invalid args `{key}` for command `{cmd}`: {reason}"; the reason is one of the two
// below or the JSON reader's message for a value of the wrong shape.
#pragma once

#include <string>
#include <string_view>

namespace pel_app_lib {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The argument body is an object without the key, or not an object at all.
std::string missing_key_reason(std::string_view command, std::string_view key);

// The argument body came as raw bytes instead of a JSON value.
std::string bytes_payload_reason(std::string_view command, std::string_view key);

}  // namespace pel_app_lib
