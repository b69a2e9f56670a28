// One message of the page's channel: {"id": N, "cmd": "...", "args": ...} or with "argsBytes".
// A message nested deeper than kMaxMessageNesting is never built into a tree, and a message that
// cannot be read (a lone surrogate that names no byte) never becomes one: its arguments are
// refused, and what is needed to answer the call (id, command, the argument's key, the reader's
// message) is read by a pass that keeps nothing nested and stops at the first fault. A message
// with an id is always answered: one whose command cannot be read is refused by that id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/dispatcher.h"

namespace pel_shell {

inline constexpr size_t kMaxMessageNesting = kMaxArgumentNesting;

struct BridgeMessage {
    uint64_t id = 0;
    std::string cmd;
    ArgumentBody body;  // DeepArguments when the message nests too deep, UnreadArguments when it cannot be read
    // The text held a path's bytes that are not UTF-8 (lone surrogates): only the commands,
    // which take paths, read such a message; the shell's own operations refuse it.
    bool with_bytes = false;
    // Not empty: the message has an id but no command that can be read (`cmd` and `body` are
    // empty); the call is answered with this error and nothing runs.
    std::string refusal;
};

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it; stops
// counting once past `bound`.
size_t json_nesting(std::string_view text, size_t bound);

// nullopt for a text that is not a message of the channel: no id, hence no call that could be
// answered.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace pel_shell
