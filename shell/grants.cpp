/*
 * Holds two fixed tables of facility and operation pairs: every operation granted to the page, and
 * the smaller set the shell answers itself. parse_shell_operation splits a
 * "plugin:<facility>|<operation>" command into a Grant. is_granted and is_served then look that
 * Grant up by linear search on both fields. The caller parses first and checks is_served, and any
 * operation that is not served gets refusal_text.
 */
#include "shell/grants.h"

#include <algorithm>

namespace pel_shell {
namespace {

// Only the operations allowed to the page. An operation missing here is refused even if kServed
// lists it, because is_served checks both tables.
constexpr Grant kGrants[] = {
    // events
    {"event", "listen"}, {"event", "unlisten"}, {"event", "emit"}, {"event", "emit_to"},
    // application information
    {"app", "name"}, {"app", "version"}, {"app", "identifier"}, {"app", "bundle_type"},
    {"app", "shell_version"}, {"app", "register_listener"}, {"app", "remove_listener"},
    // windows and web views: read-only queries, the drag region's maximize toggle, developer tools
    {"window", "scale_factor"}, {"window", "inner_position"}, {"window", "outer_position"},
    {"window", "inner_size"}, {"window", "outer_size"}, {"window", "is_fullscreen"},
    {"window", "is_minimized"}, {"window", "is_maximized"}, {"window", "is_focused"},
    {"window", "is_decorated"}, {"window", "is_resizable"}, {"window", "is_maximizable"},
    {"window", "is_minimizable"}, {"window", "is_closable"}, {"window", "is_visible"},
    {"window", "title"}, {"window", "current_monitor"}, {"window", "primary_monitor"},
    {"window", "available_monitors"}, {"window", "theme"}, {"window", "get_all_windows"},
    {"window", "internal_toggle_maximize"}, {"webview", "get_all_webviews"},
    {"webview", "internal_toggle_devtools"},
    // path utilities, images, menus, tray, resources: the default sets
    {"path", "resolve_directory"}, {"path", "resolve"}, {"path", "normalize"}, {"path", "join"},
    {"path", "dirname"}, {"path", "extname"}, {"path", "basename"}, {"path", "is_absolute"},
    {"image", "new"}, {"image", "from_bytes"}, {"image", "from_path"}, {"image", "rgba"}, {"image", "size"},
    {"menu", "new"}, {"menu", "append"}, {"menu", "popup"}, {"menu", "items"},
    {"tray", "new"}, {"tray", "set_icon"}, {"tray", "set_tooltip"}, {"tray", "set_visible"},
    {"resources", "close"},
    // dialogs
    {"dialog", "message"}, {"dialog", "open"}, {"dialog", "save"},
    // file access: reading, and writing a text file
    {"fs", "exists"}, {"fs", "stat"}, {"fs", "lstat"}, {"fs", "fstat"}, {"fs", "read_dir"},
    {"fs", "read_file"}, {"fs", "read_text_file"}, {"fs", "read_text_file_lines"},
    {"fs", "read_text_file_lines_next"}, {"fs", "open"}, {"fs", "read"}, {"fs", "seek"},
    {"fs", "watch"}, {"fs", "unwatch"}, {"fs", "write_text_file"},
    // opening links and files
    {"opener", "open_url"}, {"opener", "reveal_item_in_dir"},
    // OS information
    {"os", "arch"}, {"os", "exe_extension"}, {"os", "family"}, {"os", "os_type"}, {"os", "platform"},
    {"os", "version"}, {"os", "locale"},
    // key-value store
    {"store", "load"}, {"store", "get_store"}, {"store", "set"}, {"store", "get"}, {"store", "has"},
    {"store", "delete"}, {"store", "clear"}, {"store", "reset"}, {"store", "keys"}, {"store", "values"},
    {"store", "entries"}, {"store", "length"}, {"store", "reload"}, {"store", "save"},
};

// Six handled operations, each of which also appears in kGrants.
constexpr Grant kServed[] = {
    {"event", "listen"}, {"event", "unlisten"}, {"dialog", "open"},
    {"dialog", "save"},  {"fs", "write_text_file"}, {"os", "locale"},
};

// Linear scan that compares both fields by their characters, because string_view equality compares
// content, not pointers.
bool contains(std::span<const Grant> set, const Grant& op) {
    return std::any_of(set.begin(), set.end(), [&](const Grant& g) {
        return g.facility == op.facility && g.operation == op.operation;
    });
}

}  // namespace

std::span<const Grant> page_grants() { return kGrants; }
std::span<const Grant> served_operations() { return kServed; }

// The returned views point into `command`, so the caller's text must outlive the Grant. For
// example "plugin:fs|write_text_file" gives {"fs","write_text_file"}, while "scan" gives an empty
// facility and goes to the dispatcher.
Grant parse_shell_operation(std::string_view command) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!command.starts_with(kPrefix)) return {};
    command.remove_prefix(kPrefix.size());
    const auto bar = command.find('|');
    // A text with no facility still counts as a shell operation, with facility "?", so no table
    // matches and it is refused. For example "plugin:noop" gives {"?","noop"} and "plugin:|x"
    // gives {"?","|x"}.
    if (bar == std::string_view::npos || bar == 0) return {"?", command};
    return {command.substr(0, bar), command.substr(bar + 1)};
}

bool is_granted(const Grant& op) { return contains(kGrants, op); }

// Served implies granted: a handler the table does not grant would be a hole.
bool is_served(const Grant& op) { return contains(kServed, op) && is_granted(op); }

// Quotes the whole command, for example "shell operation plugin:fs|read_file is not allowed for
// the page".
std::string refusal_text(std::string_view command) {
    return "shell operation " + std::string(command) + " is not allowed for the page";
}

}  // namespace pel_shell
