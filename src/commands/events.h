// Where the back end's events go: the window shell implements this and hands each event to every
// web view; tests and the benchmark driver implement it to record or count. An implementation
// must accept calls from several threads at once and never report a failure: an event that could
// not be delivered is dropped.
#pragma once

#include <string>
#include <string_view>

namespace pel_app_lib {

class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload` is the event's JSON text, written once whatever the number of listeners.
    virtual void emit(std::string_view event, std::string payload) = 0;
};

// The two events a scan sends (their payloads are written by wire_format.h).
inline constexpr std::string_view kScanProgressEvent = "scan-progress";
inline constexpr std::string_view kScanGroupEvent = "scan-group";
// The files a delete could not put back under their own names changed; its payload is the whole
// list, as the command `left_aside` answers it.
inline constexpr std::string_view kLeftAsideEvent = "left-aside";
// How many of a delete's received paths are handled so far, now and then while it runs:
// {"handled":n,"total":m}. The command's answer follows the last.
inline constexpr std::string_view kDeleteProgressEvent = "delete-progress";

// The phase texts of "scan-progress".
namespace scan_phase {
inline constexpr std::string_view collecting = "collecting";
inline constexpr std::string_view hashing = "hashing";
inline constexpr std::string_view comparing = "comparing";
inline constexpr std::string_view analyzing = "analyzing";
inline constexpr std::string_view done = "done";
}  // namespace scan_phase

}  // namespace pel_app_lib
