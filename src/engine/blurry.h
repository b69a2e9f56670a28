// The blurry-photo scan: every photo of the sources analysed on the data-parallel pool and
// answered as a list of records, the least sharp first. No groups, no best photo, no marks.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "src/commands/events.h"
#include "src/commands/wire_records.h"
#include "src/engine/analysis.h"

namespace pel_app_lib {

// Blocking; runs on a thread of the blocking pool. Answers the records or the text "cancelled".
// Sends "scan-progress" "analyzing" 0/0 at the start and "done" n/n at the end, nothing between.
// Only files with a photo extension take part, whatever the file scope; the record of the photo
// at place i of that list has the id "b-f{i}", and a photo that cannot be read is left out
// without taking its place from another. Thumbnails go to `thumbnail_folder`.
pel_platform::Expected<std::vector<PhotoRecord>> blurry_job(const ScanParams& params,
                                                            const std::filesystem::path& thumbnail_folder,
                                                            EventSink& events, const std::atomic<bool>& cancel);

// The same job with each photo analysed through `analyze`.
pel_platform::Expected<std::vector<PhotoRecord>> blurry_job(const ScanParams& params,
                                                            const std::filesystem::path& thumbnail_folder,
                                                            EventSink& events, const std::atomic<bool>& cancel,
                                                            const PhotoAnalyzer& analyze);

}  // namespace pel_app_lib
