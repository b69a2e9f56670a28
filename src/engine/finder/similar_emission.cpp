// The similar method's entry with the emission, apart from the search itself: a program that runs
// only the search (a bench driver) then links neither the analysis nor its decoders.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "src/engine/emission.h"
#include "src/engine/finder/similar.h"

namespace pel_app_lib {

pel_platform::Status find_similar_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                         const ProgressCallback& progress, GroupSink& sink) {
    // The groups are analysed ahead, several at a time, and emitted in their order; the search
    // announces how many photos they hold, and each group done counts its photos.
    uint64_t total = 0;
    uint64_t analysed = 0;
    uint64_t reported = 0;
    const ProgressCallback relay = [&](std::string_view phase, uint64_t current, uint64_t of) {
        if (phase == scan_phase::analyzing) total = of;
        progress(phase, current, of);
    };
    GroupEmitter emitter(sink);
    emitter.on_group_done([&](size_t paths) {
        analysed += paths;
        // About a hundred steps, whatever the number of groups.
        if (analysed == total || analysed - reported >= std::max<uint64_t>(1, total / 100)) {
            reported = analysed;
            progress(scan_phase::analyzing, analysed, total);
        }
    });
    find_similar_groups_with(params, cancel, relay,
                             [&emitter](std::vector<std::filesystem::path> group) { emitter.push(std::move(group)); },
                             sink.hash_file, sink.entry_keys);
    emitter.flush();
    return {};
}

}  // namespace pel_app_lib
