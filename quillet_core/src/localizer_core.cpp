#include "quillet_core/src/localizer_core.h"

namespace quillet_core {

std::string format_core_message(std::string_view key, const MessageArgs&) {
    return std::string(key);
}

}  // namespace quillet_core
