// The texts a core stage collects for the user, and how one stage's texts join another's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet_core {

// Owned by one stage at a time and handed on by move; texts are already formatted.
struct ToolMessages {
    std::vector<std::string> messages;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    // Set when a search was refused before it started.
    std::optional<std::string> critical;
};

// Moves the added texts behind the target's, list by list; an added critical text replaces the
// target's, an absent one leaves it alone.
void append_messages(ToolMessages& target, ToolMessages&& added);

}  // namespace quillet_core
