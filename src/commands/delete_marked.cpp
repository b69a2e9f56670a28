#include "src/commands/delete_marked.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/blocking_job.h"
#include "src/commands/delete_proof.h"
#include "src/commands/delete_turns.h"
#include "src/commands/file_version.h"
#include "src/commands/paths_argument.h"
#include "src/commands/volumes.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

constexpr std::string_view kTarget = "pel_app_lib::commands";

// The path key, also for a path that no longer resolves because this call removed the file: its
// folder still resolves, so a second path to the file through a linked or twice-mounted folder
// keeps the key. One job fixes each folder's identity when it first meets it, as a scan does.
std::string entry_key(EntryKeys& keys, const std::filesystem::path& path) {
    if (auto key = keys.resolved_path_key(path)) return std::move(*key);
    const std::filesystem::path name = path.filename();
    if (!name.empty() && name != "." && name != ".." && path.has_parent_path())
        if (const auto folder = keys.folder_key(path.parent_path())) return child_path_key(*folder, name.native());
    return fallback_path_key(path);
}

// The command bodies under way, and whether the program is closing: a job then stops before its
// next file, and the closing waits a while for the summaries.
struct RunningDelete {
    size_t total = 0;
    std::atomic<size_t> handled{0};
    std::mutex mutex;
    std::string in_hand;
};

struct Deletes {
    std::mutex mutex;
    std::condition_variable ended;
    std::atomic<bool> closing{false};
    std::vector<std::shared_ptr<RunningDelete>> running;
};

Deletes& deletes() {
    static Deletes all;
    return all;
}

class Registered {
public:
    explicit Registered(size_t total) : job_(std::make_shared<RunningDelete>()) {
        job_->total = total;
        const std::lock_guard lock(deletes().mutex);
        deletes().running.push_back(job_);
    }
    ~Registered() {
        {
            const std::lock_guard lock(deletes().mutex);
            std::erase(deletes().running, job_);
        }
        deletes().ended.notify_all();
    }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
    RunningDelete& job() { return *job_; }

private:
    std::shared_ptr<RunningDelete> job_;
};

struct JobOutcome {
    DeleteReport report;
    size_t not_handled = 0;  // left when the program began to close
};

void log_not_handled(size_t not_handled) {
    PEL_LOG_WARN(kTarget, "delete of marked files cut short: {} not handled: the program was closing", not_handled);
}

// Until the jobs take the journal of the command table's Deletions: one for the process.
DeleteJournal& process_journal() {
    static DeleteJournal journal;
    return journal;
}

struct Refusal {
    std::string_view code;
    std::string_view reason;
};

// One path's run through the rules.
class Deletion {
public:
    Deletion(std::span<const std::string> paths, const SentPaths& sent, const DeleteSystem& system)
        : sent_(sent), system_(system), volumes_(parse_mount_table(system.mount_table_text())),
          received_(paths.begin(), paths.end()), proof_(system, process_journal(), own_) {}

    void handle(const std::string& text) {
        handle_path(text);
        proof_.done(std::filesystem::path(text));
    }

private:
    void handle_path(const std::string& text) {
        const std::filesystem::path path(text);
        if (is_excluded_path(path)) {
            PEL_LOG_WARN(kTarget, "refusing to delete excluded path: {}", pel_platform::utf8_lossy(text));
            return;
        }
        const auto seen = sent_.find(text);
        if (!seen) {
            if (!unsent_texts_.insert(text).second) {
                PEL_LOG_WARN(kTarget, "skipping repeated delete of the same file: {}", pel_platform::utf8_lossy(text));
                return;
            }
            PEL_LOG_WARN(kTarget, "refusing to delete a path no scan has shown: {}", pel_platform::utf8_lossy(text));
            fail(text, delete_code::kNotInScan, kNotSentReason);
            return;
        }
        // Recorded before the presence test: a second mention of a missing file is a repeat.
        const std::string key = entry_key(keys_, path);
        if (!seen_keys_.insert(key).second) {
            PEL_LOG_WARN(kTarget, "skipping repeated delete of the same file: {}", pel_platform::utf8_lossy(text));
            return;
        }
        const auto group = sent_.group_of(text);
        // From the first look at the file to its removal: nothing of another job comes between.
        const Turn turn(turn_keys(key, seen->at_scan, group));
        if (system_.probe(path) == Presence::Absent) {
            report_.missing.push_back(text);
            return;
        }
        const ScanComparison since = compare_path(path, seen->at_scan, own_);
        switch (since.state) {
            case SinceScan::Unchanged: break;
            case SinceScan::Gone: report_.missing.push_back(text); return;
            case SinceScan::Changed: fail(text, delete_code::kChangedSinceScan, kChangedSinceScanReason); return;
            case SinceScan::Unknown: fail(text, delete_code::kCannotCompare, cannot_compare_reason(since.error)); return;
        }
        if (group) {
            if (const auto refusal = kept_file_refusal(*group, key)) {
                fail(text, refusal->code, refusal->reason);
                return;
            }
        }
        LookAtKept kept;
        if (group) kept = [this, group] { return kept_states(*group); };
        const bool network = is_network_path(path, volumes_);
        const bool name_may_fold = group && named_alike_beside(*group, path);
        RemovalResult removed = proof_.remove(path, seen->at_scan, kept, network, name_may_fold);
        switch (removed.kind) {
            case RemovalResult::Kind::Deleted:
                if (network) report_.permanent.push_back(text);
                report_.deleted.push_back(text);
                return;
            case RemovalResult::Kind::Missing: report_.missing.push_back(text); return;
            case RemovalResult::Kind::Failed:
                report_.failed.push_back({text, std::move(removed.reason), std::move(removed.code)});
                return;
        }
    }

public:
    // Every move aside the job may make, recorded at once: the sent paths, each once.
    void prepare(std::span<const std::string> paths) {
        std::vector<std::filesystem::path> candidates;
        std::unordered_set<std::string_view> texts;
        for (const std::string& text : paths)
            if (texts.insert(text).second && !is_excluded_path(std::filesystem::path(text)) && sent_.find(text))
                candidates.emplace_back(text);
        proof_.prepare(candidates);
    }

    DeleteReport take_report() { return std::move(report_); }

private:
    // The file's key and those of every file of its group, each group's keys found once a job,
    // and the versions of all of them (see version_turn_key).
    std::vector<std::string> turn_keys(const std::string& key, const pel_platform::files::FileStat& at_scan,
                                       const std::shared_ptr<const SentGroup>& group) {
        std::vector<std::string> keys;
        if (group) {
            auto [at, fresh] = group_keys_.try_emplace(group.get());
            if (fresh) {
                at->second.group = group;
                for (const std::string& member : group->paths) {
                    at->second.keys.push_back(entry_key(keys_, member));
                    if (const auto seen = sent_.find(member)) at->second.keys.push_back(version_turn_key(seen->at_scan));
                }
            }
            keys = at->second.keys;
        }
        keys.push_back(version_turn_key(at_scan));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }

    void fail(const std::string& text, std::string_view code, std::string_view reason) {
        report_.failed.push_back({text, std::string(reason), std::string(code)});
    }

    // The files of the group that stay: sent, and not among the paths to delete.
    template <class Visit>
    void for_each_kept(const SentGroup& group, Visit&& visit) const {
        for (const std::string& member : group.paths) {
            if (received_.contains(member)) continue;
            if (const auto seen = sent_.find(member)) visit(member, seen->at_scan);
        }
    }

    // None while a file of the group that is not to be deleted is still the one the scan saw, and
    // is another entry than the one about to go (`key`): a second path to the same entry is no
    // copy. Asked again before each of the group's removals: a kept file may go while the job runs.
    std::optional<Refusal> kept_file_refusal(const SentGroup& group, const std::string& key) const {
        bool stands = false, changed = false, same_entry = false;
        for_each_kept(group, [&](const std::string& member, const pel_platform::files::FileStat& at_scan) {
            if (stands) return;
            const SinceScan state = compare_path(member, at_scan, own_).state;
            if (state == SinceScan::Unchanged) {
                if (entry_key(keys_, member) != key)
                    stands = true;
                else
                    same_entry = true;
            } else if (state != SinceScan::Gone) {
                changed = true;
            }
        });
        if (stands) return std::nullopt;
        if (same_entry) return Refusal{delete_code::kSameFileTwice, kSameFileTwiceReason};
        if (changed) return Refusal{delete_code::kKeptCopyChanged, kKeptPhotoChangedReason};
        return Refusal{delete_code::kKeptCopyGone, kKeptPhotoGoneReason};
    }

    // Whether a kept file of the group lies in the same folder under the same name but for its
    // letter case: on a case-insensitive volume the two are one entry.
    bool named_alike_beside(const SentGroup& group, const std::filesystem::path& path) const {
        bool alike = false;
        for_each_kept(group, [&](const std::string& member, const pel_platform::files::FileStat&) {
            const std::filesystem::path other(member);
            alike = alike || (other.parent_path() == path.parent_path() && other.filename() != path.filename() &&
                              ::strcasecmp(other.filename().c_str(), path.filename().c_str()) == 0);
        });
        return alike;
    }

    // Each kept file as it is now, opened: a volume that answers a stat from its cache checks an
    // open.
    std::vector<KeptState> kept_states(const SentGroup& group) const {
        std::vector<KeptState> states;
        for_each_kept(group, [&](const std::string& member, const pel_platform::files::FileStat& at_scan) {
            switch (compare_path(member, at_scan, own_, /*open_it=*/true).state) {
                case SinceScan::Unchanged: states.push_back(KeptState::Stands); break;
                case SinceScan::Gone: states.push_back(KeptState::Gone); break;
                default: states.push_back(KeptState::Changed); break;
            }
        });
        return states;
    }

    const SentPaths& sent_;
    const DeleteSystem& system_;
    VolumeCache volumes_;
    mutable EntryKeys keys_;
    std::unordered_set<std::string> seen_keys_;
    std::unordered_set<std::string> unsent_texts_;
    struct GroupKeys {
        std::shared_ptr<const SentGroup> group;  // held: its address is the map's key
        std::vector<std::string> keys;
    };
    std::unordered_map<const SentGroup*, GroupKeys> group_keys_;
    // Every text to delete in this call: the files of a group that are not among them are kept.
    const std::unordered_set<std::string_view> received_;
    OwnChanges own_;
    DeleteProof proof_;
    DeleteReport report_;
};

JobOutcome run_job(std::span<const std::string> paths, const SentPaths& sent, const DeleteSystem& system,
                   RunningDelete* progress) {
    JobOutcome outcome;
    {
        Deletion deletion(paths, sent, system);
        deletion.prepare(paths);
        for (size_t i = 0; i < paths.size(); ++i) {
            if (deletes().closing.load()) {
                outcome.not_handled = paths.size() - i;
                break;
            }
            if (progress) {
                const std::lock_guard lock(progress->mutex);
                progress->in_hand = paths[i];
            }
            deletion.handle(paths[i]);
            if (progress) progress->handled.fetch_add(1);
        }
        outcome.report = deletion.take_report();
    }  // the journal is compacted here
    return outcome;
}

}  // namespace

DeleteReport delete_job(std::span<const std::string> paths, const SentPaths& sent, const DeleteSystem& system) {
    return run_job(paths, sent, system, nullptr).report;
}

void close_deletes(std::chrono::milliseconds bound) {
    Deletes& all = deletes();
    all.closing.store(true);
    std::unique_lock lock(all.mutex);
    if (all.ended.wait_for(lock, bound, [&] { return all.running.empty(); })) return;
    // Held in the system past the bound: told as it stands, and left; the journal puts back at the
    // next start what it left aside.
    for (const auto& job : all.running) {
        std::string in_hand;
        {
            const std::lock_guard hold(job->mutex);
            in_hand = job->in_hand;
        }
        const size_t handled = job->handled.load();
        PEL_LOG_WARN(kTarget, "delete of marked files cut short: {} of {} handled, the system still holding {}",
                     handled, job->total, pel_platform::utf8_lossy(in_hand));
        log_not_handled(job->total - handled);
    }
}

pel_platform::Expected<std::string> delete_marked(AppHandle&, const SentPaths& sent, const nlohmann::json& args,
                                                  const DeleteSystem& system) {
    auto paths = read_paths_argument(args, "delete_marked");
    if (!paths) return pel_platform::unexpected(std::move(paths).error());
    Registered registered(paths->size());
    auto outcome = run_blocking_job([&] { return run_job(*paths, sent, system, &registered.job()); });
    if (!outcome) return pel_platform::unexpected("delete task: " + outcome.error());
    if (!paths->empty()) log_delete_summary(outcome->report);  // an empty request deletes nothing to tell of
    if (outcome->not_handled > 0) log_not_handled(outcome->not_handled);
    std::string out;
    serialize_delete_report(outcome->report, out);
    return out;
}

pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentScans& scans, Deletions&,
                                                  const nlohmann::json& args, const DeleteSystem& system) {
    const std::string id = scan_id_argument(args);
    const std::shared_ptr<const SentPaths> sent = scans.find(id);
    if (sent) return delete_marked(app, *sent, args, system);
    if (args.is_object() && args.contains("paths"))
        PEL_LOG_WARN(kTarget, "a delete names no scan this run still holds (\"{}\"): every path is refused",
                     pel_platform::utf8_lossy(id));
    const SentPaths none;
    return delete_marked(app, none, args, system);
}

}  // namespace pel_app_lib
