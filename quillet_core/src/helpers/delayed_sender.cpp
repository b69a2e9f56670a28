/*
 * Derives the sending loop's polling pause and logs failed sends at error level; a 1 s delay gives
 * a 200 ms pause.
 */
#include "quillet_core/src/helpers/delayed_sender.h"

namespace quillet_core::detail {

std::chrono::nanoseconds delayed_sender_interval(std::chrono::nanoseconds delay) {
    const double seconds = std::chrono::duration<double>(delay).count() / 5.0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

void log_failed_delayed_send() {
    PEL_LOG_ERROR(delayed_sender_target, "Failed to send value: {}", pel_platform::send_error_text);
}

}  // namespace quillet_core::detail
