#include "src/engine/emission.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/engine/analysis_cache.h"
#include "src/engine/path_rules.h"
#include "vh-photo-core/src/decode.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;

constexpr const char* kTarget = "pel_app_lib::engine";

// Enough queued photos that a worker finishing one finds the next at once, while a group finished
// out of turn waits only a little for the ones ahead of it.
constexpr size_t kPhotosPerWorker = 4;

// Entries waiting their turn, at most, whatever they hold: the files no decoder reads are not
// counted among the photos ahead, and a slow photo at the front must not let them pile up.
constexpr size_t kMaxPendingEntries = 4096;

// The analyses are queued in an arena of their own: tasks queued there run roughly first in,
// first out, so the oldest groups, the next to be emitted, are analysed first; and the scan job's
// thread never enters it, so it never picks up another group's analysis while the group it is
// about to emit is still under way.
tbb::task_arena& analysis_arena() {
    static tbb::task_arena arena;
    return arena;
}

// Which files are analysed together: each alone, or in a group of identical files those of one
// extension (ASCII case aside), since the extension picks the decoder and the decode-failure flag.
std::vector<std::vector<size_t>> analysis_sets(const std::vector<fs::path>& paths, GroupEmitter::Contents contents) {
    std::vector<std::vector<size_t>> sets;
    if (contents == GroupEmitter::Contents::Any) {
        for (size_t i = 0; i < paths.size(); ++i) sets.push_back({i});
        return sets;
    }
    std::vector<std::string> extensions;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string ext = pel_platform::ascii_lower(paths[i].extension().native());
        const auto at = std::find(extensions.begin(), extensions.end(), ext);
        if (at == extensions.end()) {
            extensions.push_back(std::move(ext));
            sets.push_back({i});
        } else {
            sets[size_t(at - extensions.begin())].push_back(i);
        }
    }
    return sets;
}

}  // namespace

size_t default_photos_ahead() {
    return kPhotosPerWorker * size_t(std::max(1, analysis_arena().max_concurrency()));
}

// What the queued analyses share with the emitter. An analysis may be taken up by a worker after
// the emitter is gone: it then sees `stop` and touches nothing else, which is why the emitter
// waits, when it stops, for the analyses between their check of `stop` and their end.
struct GroupEmitter::Shared {
    Shared(GroupSink& sink, QuietPhotoAnalyzer a)
        : cancel(sink.cancel_flag), thumbnails(sink.thumbnails), cache(sink.analyses),
          analyser(cache ? cache->in_front_of(std::move(a)) : std::move(a)) {}
    const std::atomic<bool>& cancel;
    ThumbnailCache& thumbnails;
    AnalysisCache* cache;
    QuietPhotoAnalyzer analyser;
    std::atomic<bool> stop{false};
    std::atomic<int> active{0};

    // The file's stat now, while it is still as it was when found identical to the others; an
    // error otherwise, with `changed` false when it cannot be stat'ed now.
    static pel_platform::Expected<files::FileStat> unchanged(const fs::path& path, const files::FileStat& hashed,
                                                             bool& changed) {
        auto now = files::stat_path(path, /*follow_links=*/true);
        if (!now) return now;
        changed = !files::same_file_version(hashed, *now);
        if (changed) return pel_platform::unexpected(std::string("rewritten since it was compared"));
        return now;
    }

    // A file analysed on its own: one whose lead could not share its values.
    pel_platform::Expected<QuietAnalysis> alone(const fs::path& path, const files::FileStat& hashed, bool& changed) {
        auto analysed = analyser(path, thumbnails);
        if (!analysed) return analysed;
        if (auto same = unchanged(path, hashed, changed); !same) return pel_platform::unexpected(same.error());
        return analysed;
    }

    // A file with the same bytes and extension as `lead`, given the lead's values and thumbnail
    // content with its own path and times, while it is still as it was hashed; one rewritten
    // since, or that cannot be read, is left out.
    pel_platform::Expected<QuietAnalysis> follow(const QuietAnalysis& lead, const fs::path& path,
                                                 const files::FileStat& hashed, bool& changed) {
        auto stat = unchanged(path, hashed, changed);
        if (!stat) return pel_platform::unexpected(std::move(stat).error());
        if (cache)
            if (auto hit = cache->find(path, *stat, thumbnails)) return std::move(*hit);
        QuietAnalysis shared = share_analysis(lead, path, *stat, thumbnails);
        // No longer the bytes the lead's values are of.
        changed = shared.changed_while_read;
        if (changed) return pel_platform::unexpected(std::string("rewritten since it was compared"));
        if (cache && !shared.thumbnail_error) cache->keep(path, *stat, shared.photo);
        return shared;
    }
};

// One group between its hand-over and its emission. Each set of files analysed together (one
// file, or the files of one extension in a group of identical files) is claimed once, by a
// worker or by the scan job's thread, and each analysis fills its own slot, so the results keep
// the order of the paths whatever the order in which they end.
struct GroupEmitter::Pending {
    std::function<void()> note;     // an entry of its own, with no files: run in its turn
    size_t decodes = 0;             // sets whose lead a decoder reads: what counts as in flight
    std::vector<fs::path> unique;   // the first of each path key, in input order
    std::vector<fs::path> repeats;  // the others, warned about when the group is emitted
    std::vector<std::vector<size_t>> sets;  // positions in `unique`, the one decoded first
    std::vector<files::FileStat> hashed;    // identical files: each one's stat at the comparison
    std::vector<uint8_t> changed;           // left out: rewritten since the comparison
    std::vector<std::optional<QuietAnalysis>> slots;
    std::vector<std::string> failures;  // beside each empty slot: why its analysis failed
    std::atomic<size_t> next{0};  // the first set nobody has claimed
    std::atomic<size_t> left{0};  // sets whose analysis has not ended (or been skipped)

    size_t claim() {
        size_t i = next.load();
        while (i < sets.size() && !next.compare_exchange_weak(i, i + 1)) {}
        return i;
    }
    void analyse(size_t k, Shared& shared) {
        // After a cancel the group is never emitted: an analysis not yet begun is skipped.
        if (!shared.cancel.load()) {
            const std::vector<size_t>& set = sets[k];
            if (hashed.empty()) {
                fill(set[0], shared.analyser(unique[set[0]], shared.thumbnails));
            } else {
                analyse_identical(set, shared);
            }
        }
        if (left.fetch_sub(1) == 1) left.notify_all();
    }
    // Files of one set found identical: the first decoded, the others given its values while
    // each is still as it was compared.
    void analyse_identical(const std::vector<size_t>& set, Shared& shared) {
        const size_t first = set[0];
        bool lead_changed = false;
        auto lead = shared.alone(unique[first], hashed[first], lead_changed);
        changed[first] = lead_changed;
        // A failed decode is not shared: it may be the worker's (a limit, a crash), not the bytes'.
        const bool shared_values = lead && (!lead->photo.thumbnail_path.empty() || lead->thumbnail_error);
        for (size_t j = 1; j < set.size(); ++j) {
            const size_t i = set[j];
            bool moved = false;
            fill(i, shared_values ? shared.follow(*lead, unique[i], hashed[i], moved)
                                  : shared.alone(unique[i], hashed[i], moved));
            changed[i] = moved;
            if (slots[i]) slots[i]->photo.stat = hashed[i];
        }
        if (lead) lead->photo.stat = hashed[first];
        fill(first, std::move(lead));
    }
    void fill(size_t i, pel_platform::Expected<QuietAnalysis> analysed) {
        if (analysed)
            slots[i] = std::move(*analysed);
        else
            failures[i] = std::move(analysed).error();
    }
};

GroupEmitter::GroupEmitter(GroupSink& sink, size_t photos_ahead, QuietPhotoAnalyzer analyser,
                           tbb::task_arena* arena)
    : sink_(sink),
      photos_ahead_(std::max<size_t>(photos_ahead, 1)),
      arena_(arena ? *arena : analysis_arena()),
      shared_(std::make_shared<Shared>(sink, analyser  ? std::move(analyser)
                                             : sink.analyze ? sink.analyze
                                                            : QuietPhotoAnalyzer(analyze_photo_quietly))),
      own_keys_(sink.entry_keys ? nullptr : std::make_unique<EntryKeys>()),
      keys_(sink.entry_keys ? *sink.entry_keys : *own_keys_) {}

GroupEmitter::~GroupEmitter() { stop(/*run_notes=*/false); }

void GroupEmitter::stop(bool run_notes) {
    stopped_ = true;
    shared_->stop.store(true);
    // Analyses under way finish; none starts after this.
    for (int active = shared_->active.load(); active != 0; active = shared_->active.load())
        shared_->active.wait(active);
    // The notes still run, in their order: they do not wait for groups that will never come.
    std::deque<std::shared_ptr<Pending>> dropped = std::exchange(pending_, {});
    photos_in_flight_ = 0;
    if (run_notes)
        for (const auto& entry : dropped)
            if (entry->note) entry->note();
}

void GroupEmitter::then(std::function<void()> note) {
    if (stopped_ || pending_.empty()) {
        note();
        return;
    }
    auto entry = std::make_shared<Pending>();
    entry->note = std::move(note);
    pending_.push_back(std::move(entry));
    while (!stopped_ && pending_.size() > kMaxPendingEntries) emit_front();
}

void GroupEmitter::push(std::vector<fs::path> paths, Contents contents, std::vector<files::FileStat> hashed) {
    if (stopped_) return;
    if (sink_.cancel_flag.load()) {
        stop();
        return;
    }
    auto pending = std::make_shared<Pending>();
    std::unordered_set<std::string> keys;
    pending->unique.reserve(paths.size());
    const bool identical = contents == Contents::Identical;
    for (size_t i = 0; i < paths.size(); ++i) {
        fs::path& path = paths[i];
        if (!keys.insert(keys_.path_key(path)).second) {
            pending->repeats.push_back(std::move(path));
            continue;
        }
        if (identical) {
            if (i < hashed.size()) {
                pending->hashed.push_back(hashed[i]);
            } else {
                auto now = files::stat_path(path, /*follow_links=*/true);
                pending->hashed.push_back(now ? *now : files::FileStat{});
            }
        }
        pending->unique.push_back(std::move(path));
    }
    if (pending->unique.size() >= 2) {
        pending->sets = analysis_sets(pending->unique, contents);
        pending->slots.resize(pending->unique.size());
        pending->failures.resize(pending->unique.size());
        pending->changed.resize(pending->hashed.size(), 0);
        pending->left.store(pending->sets.size());
        for (size_t k = 0; k < pending->sets.size(); ++k) {
            arena_.enqueue([shared = shared_, pending] {
                shared->active.fetch_add(1);
                if (!shared->stop.load() && !shared->cancel.load()) {
                    const size_t k = pending->claim();
                    if (k < pending->sets.size()) pending->analyse(k, *shared);
                }
                if (shared->active.fetch_sub(1) == 1) shared->active.notify_all();
            });
        }
        for (const auto& set : pending->sets)
            if (!vh_photo_core::names_no_decoder(pending->unique[set[0]])) ++pending->decodes;
        photos_in_flight_ += pending->decodes;
    }
    pending_.push_back(std::move(pending));
    emit_ready();
    while (!stopped_ && !pending_.empty() &&
           (photos_in_flight_ > photos_ahead_ || pending_.size() > kMaxPendingEntries))
        emit_front();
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
    if (group->note) {
        group->note();
        return;
    }
    finish(*group);
    if (!stopped_ && group_done_) group_done_(group->unique.size() + group->repeats.size());
}

void GroupEmitter::finish(Pending& pending) {
    Pending* const group = &pending;
    if (!group->slots.empty()) {
        photos_in_flight_ -= group->decodes;
        // The job's thread takes the files of this group that no worker has begun, so the group
        // is done whether or not the pool has a worker free.
        for (size_t k; (k = group->claim()) < group->sets.size();) group->analyse(k, *shared_);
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
    for (size_t i = 0; i < group->slots.size(); ++i) {
        auto& slot = group->slots[i];
        if (i < group->changed.size() && group->changed[i]) {
            PEL_LOG_WARN(kTarget, "dropped changed file from group {}: {} (rewritten since it was compared)", n,
                         pel_platform::path_text(group->unique[i]));
            continue;
        }
        if (!slot) {
            PEL_LOG_WARN(kTarget, "left out of group {}, cannot be read: {}: {}", n,
                         pel_platform::path_text(group->unique[i]), group->failures[i]);
            continue;
        }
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
