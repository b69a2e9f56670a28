/*
 * Reports a fatal text to the log and standard error, then aborts the process.
 */
#include "platform/fatal.h"

#include "platform/log.h"

#include <cstdio>
#include <cstdlib>

namespace pel_platform {

void fatal(std::string_view text, std::string_view target) {
    auto logger = log::get(target);
    logger->error("{}", text);
    // Flushed first because abort runs no exit handlers.
    logger->flush();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace pel_platform
