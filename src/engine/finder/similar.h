// The similar method: the core package's similar-image search run over the scan's sources, its
// progress relayed to the page, excluded and repeated paths dropped from its groups, and each
// remaining group of two or more handed to emit_group.
#pragma once

#include <atomic>

#include "platform/expected.h"
#include "src/commands/wire_records.h"
#include "src/engine/finder/finder.h"
#include "src/engine/mod.h"

namespace pel_app_lib {

// The branch of find_groups for photos compared by similarity; succeeds in every case.
pel_platform::Status find_similar_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                         const ProgressCallback& progress, GroupSink& sink);

}  // namespace pel_app_lib
