#include "src/engine/emission.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/log.h"
#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "pel_app_lib::engine";

// Enough queued photos that a worker finishing one finds the next at once, while a group finished
// out of turn waits only a little for the ones ahead of it.
constexpr size_t kPhotosPerWorker = 4;

// The analyses are queued in an arena of their own: tasks queued there run roughly first in,
// first out, so the oldest groups, the next to be emitted, are analysed first; and the scan job's
// thread never enters it, so it never picks up another group's analysis while the group it is
// about to emit is still under way.
tbb::task_arena& analysis_arena() {
    static tbb::task_arena arena;
    return arena;
}

}  // namespace

size_t default_photos_ahead() {
    return kPhotosPerWorker * size_t(std::max(1, analysis_arena().max_concurrency()));
}

// What the queued analyses share with the emitter. An analysis may be taken up by a worker after
// the emitter is gone: it then sees `stop` and touches nothing else, which is why the emitter
// waits, when it stops, for the analyses between their check of `stop` and their end.
struct GroupEmitter::Shared {
    Shared(GroupSink& sink, QuietPhotoAnalyzer a) : cancel(sink.cancel_flag), thumbnails(sink.thumbnails), analyser(std::move(a)) {}
    const std::atomic<bool>& cancel;
    ThumbnailCache& thumbnails;
    QuietPhotoAnalyzer analyser;
    std::atomic<bool> stop{false};
    std::atomic<int> active{0};
};

// One group between its hand-over and its emission. Each file is claimed once, by a worker or by
// the scan job's thread, and its analysis fills its own slot, so the results keep the order of
// the paths whatever the order in which they end.
struct GroupEmitter::Pending {
    std::vector<fs::path> unique;   // the first of each path key, in input order
    std::vector<fs::path> repeats;  // the others, warned about when the group is emitted
    std::vector<std::optional<QuietAnalysis>> slots;
    std::atomic<size_t> next{0};  // the first file nobody has claimed
    std::atomic<size_t> left{0};  // files whose analysis has not ended (or been skipped)

    size_t claim() {
        size_t i = next.load();
        while (i < unique.size() && !next.compare_exchange_weak(i, i + 1)) {}
        return i;
    }
    void analyse(size_t i, Shared& shared) {
        // After a cancel the group is never emitted: an analysis not yet begun is skipped.
        if (!shared.cancel.load()) {
            auto analysed = shared.analyser(unique[i], shared.thumbnails);
            if (analysed) slots[i] = std::move(*analysed);
        }
        if (left.fetch_sub(1) == 1) left.notify_all();
    }
};

GroupEmitter::GroupEmitter(GroupSink& sink, size_t photos_ahead, QuietPhotoAnalyzer analyser,
                           tbb::task_arena* arena)
    : sink_(sink),
      photos_ahead_(std::max<size_t>(photos_ahead, 1)),
      arena_(arena ? *arena : analysis_arena()),
      shared_(std::make_shared<Shared>(sink, analyser  ? std::move(analyser)
                                             : sink.analyze ? sink.analyze
                                                            : QuietPhotoAnalyzer(analyze_photo_quietly))) {}

GroupEmitter::~GroupEmitter() { stop(); }

void GroupEmitter::stop() {
    stopped_ = true;
    shared_->stop.store(true);
    // Analyses under way finish; none starts after this.
    for (int active = shared_->active.load(); active != 0; active = shared_->active.load())
        shared_->active.wait(active);
    pending_.clear();
    photos_in_flight_ = 0;
}

void GroupEmitter::push(std::vector<fs::path> paths) {
    if (stopped_) return;
    if (sink_.cancel_flag.load()) {
        stop();
        return;
    }
    auto pending = std::make_shared<Pending>();
    std::unordered_set<std::string> keys;
    pending->unique.reserve(paths.size());
    for (fs::path& path : paths) {
        if (keys.insert(path_key(path)).second)
            pending->unique.push_back(std::move(path));
        else
            pending->repeats.push_back(std::move(path));
    }
    if (pending->unique.size() >= 2) {
        pending->slots.resize(pending->unique.size());
        pending->left.store(pending->unique.size());
        for (size_t k = 0; k < pending->unique.size(); ++k) {
            arena_.enqueue([shared = shared_, pending] {
                shared->active.fetch_add(1);
                if (!shared->stop.load() && !shared->cancel.load()) {
                    const size_t i = pending->claim();
                    if (i < pending->unique.size()) pending->analyse(i, *shared);
                }
                if (shared->active.fetch_sub(1) == 1) shared->active.notify_all();
            });
        }
        photos_in_flight_ += pending->unique.size();
    }
    pending_.push_back(std::move(pending));
    emit_ready();
    while (!stopped_ && !pending_.empty() && photos_in_flight_ > photos_ahead_) emit_front();
}

void GroupEmitter::flush() {
    while (!stopped_ && !pending_.empty()) emit_front();
}

void GroupEmitter::emit_ready() {
    while (!stopped_ && !pending_.empty() && pending_.front()->left.load() == 0) emit_front();
}

void GroupEmitter::emit_front() {
    const std::shared_ptr<Pending> group = std::move(pending_.front());
    pending_.pop_front();
    finish(*group);
    if (!stopped_ && group_done_) group_done_(group->unique.size() + group->repeats.size());
}

void GroupEmitter::finish(Pending& pending) {
    Pending* const group = &pending;
    if (!group->slots.empty()) {
        photos_in_flight_ -= group->unique.size();
        // The job's thread takes the files of this group that no worker has begun, so the group
        // is done whether or not the pool has a worker free.
        for (size_t i; (i = group->claim()) < group->unique.size();) group->analyse(i, *shared_);
        for (size_t left = group->left.load(); left != 0; left = group->left.load()) group->left.wait(left);
    }
    // Read after the analyses: a cancel that skipped one of them is seen here.
    if (sink_.cancel_flag.load()) {
        stop();
        return;
    }
    // The number is used up from here on, whether or not the group is shown.
    const uint64_t n = sink_.group_counter.fetch_add(1);
    for (const fs::path& path : group->repeats)
        PEL_LOG_WARN(kTarget, "dropped duplicate path from group {}: {} (same file reached twice)", n,
                     pel_platform::path_text(path));
    if (group->unique.size() < 2) return;

    std::vector<AnalyzedPhoto> analysed;
    analysed.reserve(group->slots.size());
    for (auto& slot : group->slots) {
        if (!slot) continue;
        log_analysis_warnings(*slot, sink_.thumbnails);
        analysed.push_back(std::move(slot->photo));
    }
    if (analysed.size() < 2) return;

    std::vector<vh_photo_core::PhotoCandidate> candidates;
    candidates.reserve(analysed.size());
    for (const AnalyzedPhoto& photo : analysed) candidates.push_back(photo.candidate);
    const size_t best = vh_photo_core::pick_best_photo(candidates);

    PhotoGroup finished;
    finished.id = fmt::format("g{}", n);
    finished.files.reserve(analysed.size());
    for (size_t j = 0; j < analysed.size(); ++j)
        finished.files.push_back(photo_record(analysed[j], n, j, j == best));
    // Best first; the others keep their analysis order, and every id keeps its position.
    std::stable_partition(finished.files.begin(), finished.files.end(),
                          [](const PhotoRecord& r) { return r.is_best; });

    if (sink_.before_send) sink_.before_send(finished);
    emit_scan_group(sink_.events, finished);
    std::lock_guard lock(sink_.groups.mutex);
    sink_.groups.groups.push_back(std::move(finished));
}

}  // namespace pel_app_lib
