// Group emission with the analyses run ahead. A group holds two or three photos as a rule, so
// analysing one group at a time leaves most of the pool idle; here the groups handed over are
// analysed several at a time on the data-parallel pool, and finished one at a time, in the order
// they came, on the caller's thread. What the page and the log see is what emit_group called
// group after group gives: the same numbers, ids, events, warnings and finished groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <tbb/task_arena.h>

#include "platform/expected.h"
#include "src/engine/analysis.h"
#include "src/engine/mod.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {

// Photos handed over and not yet emitted, at most: a few groups' worth per worker of the pool.
// Only the analyses under way hold decoded images; the others hold paths or small records.
size_t default_photos_ahead();

// Used from one thread, the scan job's. Every group is finished as emit_group finishes it, the
// cancel flag read at hand-over and again before each group is emitted: after a cancel nothing
// more is emitted, and analyses not yet started are never started.
class GroupEmitter {
public:
    // Without an analyser, the sink's road into the decoders, else analyze_photo_quietly. Without
    // an arena, the analyses share one sized to the machine; a test gives its own, of the width
    // it needs whatever the machine.
    explicit GroupEmitter(GroupSink& sink, size_t photos_ahead = default_photos_ahead(),
                          QuietPhotoAnalyzer analyser = {}, tbb::task_arena* arena = nullptr);
    // Drops what has not been emitted; waits only for the analyses already under way, which
    // use the sink's thumbnail folder.
    ~GroupEmitter();
    GroupEmitter(const GroupEmitter&) = delete;
    GroupEmitter& operator=(const GroupEmitter&) = delete;

    // What the files of a group handed over are known to share.
    enum class Contents : uint8_t {
        Any,
        // The same bytes (the exact method's groups): the files of one extension are decoded and
        // measured once, and the others given the same values and thumbnail content with their
        // own path and times. A file whose stat after its analysis is not the one it was found
        // identical at has other bytes now: it is left out of the group with a warning.
        Identical,
    };

    // Starts the group's analyses and emits the groups ahead of it that are ready; waits for the
    // oldest ones only when more than `photos_ahead` photos are in flight. Files whose name picks
    // no decoder are not counted: their analysis reads only the file's metadata. For identical
    // files `hashed` holds the stat of each path taken before it was read for the comparison;
    // without it the stats are taken now, for files the caller has only just compared.
    void push(std::vector<std::filesystem::path> paths, Contents contents = Contents::Any,
              std::vector<pel_platform::files::FileStat> hashed = {});

    // Runs `note` on the caller's thread once every group handed over before it has been
    // emitted, at once when none waits: what the caller reports in between (its progress) keeps
    // its place among the groups without holding back the analyses ahead. After a stop, at once.
    void then(std::function<void()> note);

    // Emits every group handed over, in order, waiting for their analyses.
    void flush();

    // Called on the caller's thread with the number of paths of each group handed over once it
    // is done with, shown or not; never after a cancel.
    void on_group_done(std::function<void(size_t paths)> done) { group_done_ = std::move(done); }

private:
    struct Shared;
    struct Pending;

    void emit_front();
    void finish(Pending& group);
    void emit_ready();
    void stop(bool run_notes = true);

    GroupSink& sink_;
    size_t photos_ahead_;
    tbb::task_arena& arena_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<EntryKeys> own_keys_;  // when the sink brings none
    EntryKeys& keys_;
    std::deque<std::shared_ptr<Pending>> pending_;
    size_t photos_in_flight_ = 0;
    bool stopped_ = false;
    std::function<void(size_t)> group_done_;
};

}  // namespace pel_app_lib
