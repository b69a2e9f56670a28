/*
 * Joins tool_extensions in array order with ", " between items and nothing trailing.
 */
#include "quillet_core/src/tools/similar_images/extensions.h"

namespace quillet_core {

std::string tool_extensions_text() {
    std::string text;
    for (const std::string_view e : tool_extensions) {
        if (!text.empty()) text += ", ";
        text += e;
    }
    return text;
}

}  // namespace quillet_core
