/*
 * Merges one stage's collected texts into another's by moving them, leaving the source lists empty
 * and its critical text unset.
 */
#include "quillet_core/src/common/messages.h"

#include <iterator>
#include <utility>

namespace quillet_core {

namespace {

void move_to_end(std::vector<std::string>& target, std::vector<std::string>& added) {
    // An empty target takes the whole added vector, with no per-element moves.
    if (target.empty()) {
        target = std::move(added);
    } else {
        target.insert(target.end(), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    }
    // Runs in both branches, so added ends up empty rather than holding moved-from strings.
    added.clear();
}

}  // namespace

void append_messages(ToolMessages& target, ToolMessages&& added) {
    move_to_end(target.messages, added.messages);
    move_to_end(target.warnings, added.warnings);
    move_to_end(target.errors, added.errors);
    if (added.critical) {
        target.critical = std::move(added.critical);
        // A moved-from optional stays engaged, so it is reset explicitly.
        added.critical.reset();
    }
}

}  // namespace quillet_core
