// The blurry-photo scan: every photo of the sources analysed on the data-parallel pool and
// answered as a list of records, the least sharp first. No groups, no best photo, no marks.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "src/commands/events.h"
#include "src/commands/wire_records.h"

namespace pel_app_lib {

// Blocking; runs on a thread of the blocking pool. Answers the records or the text "cancelled".
// Sends "scan-progress" "analyzing" 0/0 at the start and "done" n/n at the end.
pel_platform::Expected<std::vector<PhotoRecord>> blurry_job(const ScanParams& params,
                                                            const std::filesystem::path& thumbnail_folder,
                                                            EventSink& events, const std::atomic<bool>& cancel);

}  // namespace pel_app_lib
