/*
 * Builds a path's map key: its native bytes when they are valid UTF-8, otherwise the display text,
 * a NUL and those bytes.
 */
#include "quillet_core/src/common/records.h"

#include "platform/path_text.h"

namespace quillet_core {

std::string entry_key(const std::filesystem::path& path) {
    const std::string& native = path.native();
    return pel_platform::is_valid_utf8(native) ? native : pel_platform::path_text(path) + '\0' + native;
}

}  // namespace quillet_core
