/*
 * Answers each request under its own id; returns 1 when a write fails, 0 once no frame can be
 * read.
 */
#include "decode_workers/serve.h"

#include <cstdint>

#include "decode_workers/protocol.h"

namespace pel_decode_workers {

int serve(int fd, const RequestHandler& handle) {
    uint64_t id = 0;
    std::string request;
    while (read_frame(fd, id, request))
        if (!write_frame(fd, id, handle(request))) return 1;
    return 0;
}

}  // namespace pel_decode_workers
