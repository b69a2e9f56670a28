#include "src/engine/finder/similar.h"

namespace pel_app_lib {

pel_platform::Status find_similar_groups(const ScanParams&, const std::atomic<bool>&, const ProgressCallback&,
                                         GroupSink&) {
    return {};
}

}  // namespace pel_app_lib
