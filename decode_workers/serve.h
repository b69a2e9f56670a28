// The worker's side of the pool: answers one framed request after the other until the program
// closes its end of the socket.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pel_decode_workers {

// The descriptor on which a worker finds its socket.
inline constexpr int kWorkerSocket = 3;

using RequestHandler = std::function<std::string(std::string_view request)>;

// Returns the process's exit status: 0 when the program closed the socket.
int serve(int fd, const RequestHandler& handle);

}  // namespace pel_decode_workers
