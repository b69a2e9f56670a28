// The similar-image search: from included paths to groups of similar images. The run is
// synchronous on the caller's thread, its heavy steps run on the pool, it stops at stage
// boundaries through the stop flag, and everything it finds stays in the record.
#pragma once

#include "quillet_core/src/common/dir_traversal.h"
#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/tools/similar_images/core.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet_core {

// The caller's included paths, validated and in comparison form (warnings into the record).
void set_included_paths(SimilarImageSearch& search, const PathList& paths);
void prepare_search_paths(SimilarImageSearch& search);

// One entry per collected file, keyed by its path text, in the files' order.
std::vector<std::pair<std::string, ImagesEntry>> make_images_entries(std::vector<CollectedFile> files);

// Within each group only the first entry of each size stays; groups left below 2 go.
void exclude_items_with_same_size(SimilarImageSearch& search);
// With reference paths in use, each group becomes (its last reference entry, its other entries).
void remove_multiple_records_from_reference_folders(SimilarImageSearch& search);

void find_similar_images(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                         const std::optional<ProgressSender>& progress_sender);

}  // namespace quillet_core
