// The shell operations granted to the page, and the few of them the shell serves. The page names
// an operation "plugin:<facility>|<operation>"; the application's own commands are outside this
// table and always reach the dispatcher.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pel_shell {

struct Grant {
    std::string_view facility;   // "event", "dialog", "fs", ...
    std::string_view operation;  // "listen", "open", "write_text_file", ...
};

// Everything the page is allowed, facility by facility.
std::span<const Grant> page_grants();

// The granted operations the page uses; only these have handlers. Every other operation, granted
// or not, is refused.
std::span<const Grant> served_operations();

// The facility and operation of "plugin:<facility>|<operation>"; empty facility when the command
// is not a shell operation.
Grant parse_shell_operation(std::string_view command);

bool is_granted(const Grant& op);
bool is_served(const Grant& op);

// The refusal text of a shell operation that has no handler.
std::string refusal_text(std::string_view command);

}  // namespace pel_shell
