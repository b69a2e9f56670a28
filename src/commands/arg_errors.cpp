/*
 * Builds the argument-error texts by plain appends, with nothing escaped or quoted beyond the
 * fixed backticks. For example, invalid_args_text("path", "open", "r") gives "invalid args `path`
 * for command `open`: r".
 */
#include "src/commands/arg_errors.h"

namespace pel_app_lib {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text += command;
    text += " missing required key ";
    text += key;
    return text;
}

// The command and key appear bare, without backticks.
std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text += command;
    text += " expected a value for key ";
    text += key;
    text += " but the IPC call used a bytes payload";
    return text;
}

}  // namespace pel_app_lib
