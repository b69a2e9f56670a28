// The similar method's entry with the emission, apart from the search itself: a program that runs
// only the search (a bench driver) then links neither the analysis nor its decoders.
#include "src/engine/emission.h"
#include "src/engine/finder/similar.h"

namespace pel_app_lib {

pel_platform::Status find_similar_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                         const ProgressCallback& progress, GroupSink& sink) {
    // The groups are analysed ahead, several at a time, and emitted in their order.
    GroupEmitter emitter(sink);
    find_similar_groups_with(params, cancel, progress,
                             [&emitter](std::vector<std::filesystem::path> group) { emitter.push(std::move(group)); },
                             sink.hash_file);
    emitter.flush();
    return {};
}

}  // namespace pel_app_lib
