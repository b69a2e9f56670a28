#include "src/commands/delete_marked.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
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
#include "src/commands/events.h"
#include "src/commands/file_version.h"
#include "src/commands/kept_look.h"
#include "src/commands/mount_layers.h"
#include "src/commands/paths_argument.h"
#include "src/commands/presence.h"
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

struct JobOutcome {
    DeleteReport report;
    size_t not_handled = 0;  // left when the program began to close
};

struct Refusal {
    std::string_view code;
    std::string_view reason;
};

// Whether the entry `path` names (not followed) is the root of a mount: a file bind-mounted
// over this name.
bool is_mount_root(const std::filesystem::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The marked file as one look finds it: whether it is there, its stat, and whether its name is a
// mount's root.
struct OwnLook {
    Presence presence = Presence::Present;
    int error = 0;  // of the stat, when it failed
    struct stat st {};
    bool mount_root = false;
};

OwnLook look_at_own(const std::function<Presence(const std::filesystem::path&)>& probe,
                    const std::filesystem::path& path) {
    OwnLook look;
    look.presence = probe(path);
    if (look.presence == Presence::Absent) return look;
    if (::stat(path.c_str(), &look.st) != 0) {
        look.error = errno;
        return look;
    }
    look.mount_root = is_mount_root(path);
    return look;
}

// One path's run through the rules.
class Deletion {
public:
    Deletion(std::span<const std::string> paths, const SentPaths& sent, Deletions& deletions,
             const DeleteSystem& system, RunningDelete* progress, bool& left_added)
        : sent_(sent), deletions_(deletions), system_(system), progress_(progress), left_added_(left_added),
          received_(paths.begin(), paths.end()), own_(deletions.own_changes()),
          proof_(system, deletions.journal(), deletions.own_changes()) {
        const std::string table = system.mount_table_text();
        volumes_.emplace(parse_mount_table(table));
        overlays_ = parse_overlay_mounts(table);
        real_paths_ = !overlays_.empty() || may_show_a_share_twice(volumes_->mounts());
    }

    void handle(const std::string& text) {
        in_hand_ = text;
        marked_held_.reset();
        handle_path(text);
        proof_.done(std::filesystem::path(text));
    }

    // Runs `look` in the deletions' room, on the volume `about` lies on as the mount table writes
    // it: false when that volume gave no answer within the bound, or once the program closes.
    bool bounded(const std::filesystem::path& about, std::function<void()> look) {
        const std::string volume = volume_root(about, volumes_->mounts()).value_or(std::string());
        return deletions_.room().run(std::move(look), volume, system_.kept_look_bound, deletions_.closing_flag());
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
        auto found_key = std::make_shared<std::string>();
        if (!bounded(path, [found_key, keys = keys_, path] { *found_key = entry_key(*keys, path); })) {
            fail(text, delete_code::kVolumeNoAnswer, kVolumeNoAnswerReason);
            return;
        }
        const std::string key = std::move(*found_key);
        if (!seen_keys_.insert(key).second) {
            PEL_LOG_WARN(kTarget, "skipping repeated delete of the same file: {}", pel_platform::utf8_lossy(text));
            return;
        }
        const auto group = sent_.group_of(text);
        // From the first look at the file to its removal: nothing of another job comes between.
        const Turn turn(deletions_.turns(), turn_keys(key, seen->at_scan, group));
        auto own_look = std::make_shared<OwnLook>();
        if (!bounded(path, [own_look, probe = system_.probe, path] { *own_look = look_at_own(probe, path); })) {
            fail(text, delete_code::kVolumeNoAnswer, kVolumeNoAnswerReason);
            return;
        }
        if (own_look->presence == Presence::Absent) {
            report_.missing.push_back(text);
            return;
        }
        const ScanComparison since =
            own_look->error != 0 ? failed_comparison(own_look->error)
                                 : ScanComparison{is_scan_version(seen->at_scan, own_look->st, own_) ? SinceScan::Unchanged
                                                                                                   : SinceScan::Changed,
                                                  {}};
        switch (since.state) {
            case SinceScan::Unchanged: break;
            case SinceScan::Gone: report_.missing.push_back(text); return;
            case SinceScan::Changed: fail(text, delete_code::kChangedSinceScan, kChangedSinceScanReason); return;
            case SinceScan::Unknown: fail(text, delete_code::kCannotCompare, cannot_compare_reason(since.error)); return;
        }
        // A file mounted over this name: the mount keeps it, whatever becomes of the name.
        if (own_look->mount_root) {
            fail(text, delete_code::kSameFileTwice, kSameFileTwiceReason);
            return;
        }
        if (group) {
            if (const auto refusal = kept_file_refusal(*group, key, path, seen->at_scan)) {
                fail(text, refusal->code, refusal->reason);
                return;
            }
        }
        LookAtKept kept;
        if (group) kept = [this, group, path, at_scan = seen->at_scan] { return kept_states(*group, path, at_scan); };
        const std::optional<bool> on_share = network_folder(path);
        if (!on_share) {
            fail(text, delete_code::kVolumeNoAnswer, kVolumeNoAnswerReason);
            return;
        }
        const bool network = *on_share;
        const bool name_may_fold = group && named_alike_beside(*group, path);
        RemovalResult removed = proof_.remove(path, seen->at_scan, kept, network, name_may_fold);
        switch (removed.kind) {
            case RemovalResult::Kind::Deleted:
                if (network) report_.permanent.push_back(text);
                report_.deleted.push_back(text);
                return;
            case RemovalResult::Kind::Missing: report_.missing.push_back(text); return;
            case RemovalResult::Kind::Failed:
                if (removed.left) {
                    deletions_.left_aside().add(LeftAsideFile{removed.left->folder, removed.left->name, removed.left->aside});
                    left_added_ = true;
                }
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
        proof_.prepare(candidates, [this](const std::filesystem::path& about, std::function<void()> look) {
            return bounded(about, std::move(look));
        });
    }

    DeleteReport take_report() { return std::move(report_); }

    // After the closing cut a look at the file or its kept copy short: the file stayed, and it was
    // not its volume that failed to answer, so it is one of those the closing left undone.
    bool drop_cut_short(const std::string& text) {
        if (report_.failed.empty() || report_.failed.back().path != text ||
            (report_.failed.back().code != delete_code::kKeptCopyNoAnswer &&
             report_.failed.back().code != delete_code::kVolumeNoAnswer))
            return false;
        report_.failed.pop_back();
        return true;
    }

private:
    // A kept copy as a look found it, with its entry key when asked for.
    struct Found {
        KeptLook look;
        std::string key;
    };

    // A look at a kept copy, bounded: none when its volume gave no answer in time. The path the
    // system holds meanwhile is the kept copy's, and the closing names it so.
    std::optional<Found> look_at_kept(const std::string& member, bool open_it, bool with_key) {
        auto found = std::make_shared<Found>();
        const KeptLookAsk ask{std::filesystem::path(member), open_it, real_paths_};
        if (progress_) progress_->hold(member);
        const bool answered = bounded(ask.path, [found, keys = keys_, ask, with_key] {
            found->look = take_look(ask);
            if (with_key && found->look.kind == KeptLook::Kind::Answered) found->key = entry_key(*keys, ask.path);
        });
        if (progress_) progress_->hold(in_hand_);
        if (!answered) return std::nullopt;
        return std::move(*found);
    }

    // The entry key of a file of the group other than the one in hand, asked of its volume within
    // the bound; its text's key when the volume does not answer (the versions still meet).
    std::string member_key(const std::string& member) {
        auto key = std::make_shared<std::string>();
        const std::filesystem::path path(member);
        if (progress_) progress_->hold(member);
        const bool answered = bounded(path, [key, keys = keys_, path] { *key = entry_key(*keys, path); });
        if (progress_) progress_->hold(in_hand_);
        return answered ? std::move(*key) : fallback_path_key(path);
    }

    // The file's key and those of every file of its group, each group's keys found once a job,
    // and the versions of every file of the group (see version_turn_key).
    std::vector<std::string> turn_keys(const std::string& key, const pel_platform::files::FileStat& at_scan,
                                       const std::shared_ptr<const SentGroup>& group) {
        std::vector<std::string> keys;
        if (group) {
            auto [at, fresh] = group_keys_.try_emplace(group.get());
            if (fresh) {
                at->second.group = group;
                for (const std::string& member : group->paths) {
                    at->second.keys.push_back(member == in_hand_ ? key : member_key(member));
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

    // Whether the kept file and the marked one are one file by an overlay and its layer, or by two
    // mounts of one share, by their paths as sent.
    bool one_by_mounts(const std::filesystem::path& marked, const std::string& member) const {
        return one_by_mounts(marked, std::filesystem::path(member));
    }
    bool one_by_mounts(const std::filesystem::path& marked, const std::filesystem::path& member) const {
        return one_file_by_layers(marked, member, overlays_) || one_file_by_share(marked, member, volumes_->mounts());
    }

    enum class Kept { Holds, Changed, NoAnswer };

    // Whether a kept copy, `now`, is still the scan's. A change time an act of the program's may
    // have left (the move or removal of another link of the file) proves nothing: a rewrite just
    // after that act, its size and time kept, shows the same. Such a copy holds as a link of the
    // marked file's own inode, or by its bytes: those of the marked file, found the scan's just
    // now (`marked_in_place`; the files of a group of identical files have one content, and a
    // look-alike then counts as changed), or shown so before in this job and unchanged since. Once
    // the marked file is aside, its bytes are read through the descriptor held before the move, if
    // one was (a kept link of it where the volume's inode numbers cannot tell).
    Kept kept_version(const std::string& member, const pel_platform::files::FileStat& at_scan, const struct stat& now,
                      const std::filesystem::path& marked, const pel_platform::files::FileStat& marked_at_scan,
                      bool marked_in_place) {
        const pel_platform::files::FileStat version = pel_platform::files::stat_of(now);
        if (pel_platform::files::same_file_version(at_scan, version)) return Kept::Holds;
        if (!is_scan_version(at_scan, now, own_)) return Kept::Changed;
        if (version.stable_inode && marked_at_scan.stable_inode && version.device == marked_at_scan.device &&
            version.inode == marked_at_scan.inode)
            return Kept::Holds;
        if (const auto shown = shown_by_bytes_.find(member); shown != shown_by_bytes_.end() && shown->second == version)
            return Kept::Holds;
        if (!marked_in_place && !marked_held_) return Kept::Changed;
        struct Read {
            bool same = false;
            bool opened = false;
            struct stat marked {};
        };
        auto read = std::make_shared<Read>();
        if (progress_) progress_->hold(member);
        const bool answered = bounded(
            std::filesystem::path(member),
            [read, kept = std::filesystem::path(member), now, held = marked_held_,
             marked = marked_in_place ? marked : std::filesystem::path()] {
                const std::shared_ptr<const OpenForReading> from = marked.empty() ? held : OpenForReading::open(marked);
                read->opened = from != nullptr;
                if (from) read->same = holds_same_bytes(kept, now, *from, read->marked);
            });
        if (progress_) progress_->hold(in_hand_);
        if (!answered) return Kept::NoAnswer;
        if (!read->opened) return Kept::Changed;
        if (!read->same || !is_scan_version(marked_at_scan, read->marked, own_)) return Kept::Changed;
        shown_by_bytes_.insert_or_assign(member, version);
        return Kept::Holds;
    }

    // None while a file of the group that is not to be deleted is still the one the scan saw, and
    // is another file than the one about to go (`key`, at `marked`): a second path to the same
    // entry is no copy, nor the same file through an overlay and its layer or two mounts of one
    // share, nor a file mounted over a name. Asked again before each of the group's removals: a
    // kept file may go while the job runs. These refusals spare the move aside; what guarantees
    // is kept_states, after it.
    std::optional<Refusal> kept_file_refusal(const SentGroup& group, const std::string& key,
                                             const std::filesystem::path& marked,
                                             const pel_platform::files::FileStat& marked_at_scan) {
        if (std::all_of(group.paths.begin(), group.paths.end(),
                        [&](const std::string& member) { return received_.contains(member); }))
            return Refusal{delete_code::kWholeGroupMarked, kWholeGroupMarkedReason};
        const std::filesystem::path marked_real = real_paths_ ? real_path_of(marked) : std::filesystem::path();
        bool stands = false, changed = false, same_file = false, no_answer = false;
        for_each_kept(group, [&](const std::string& member, const pel_platform::files::FileStat& at_scan) {
            if (stands) return;
            // Refused before any move: a look through the second mount of a share may be answered
            // from that mount's memory of the file, after the server gave its name to another.
            if (one_by_mounts(marked, member)) {
                same_file = true;
                return;
            }
            const std::optional<Found> found = look_at_kept(member, /*open_it=*/false, /*with_key=*/true);
            if (!found) {
                no_answer = true;
                return;
            }
            const KeptLook& look = found->look;
            if (look.kind != KeptLook::Kind::Answered) {
                if (presence_after_stat_error(look.error) != Presence::Absent) changed = true;
                return;
            }
            if (look.mount_root) {
                same_file = true;
                return;
            }
            switch (kept_version(member, at_scan, look.st, marked, marked_at_scan, /*marked_in_place=*/true)) {
                case Kept::Holds: break;
                case Kept::Changed: changed = true; return;
                case Kept::NoAnswer: no_answer = true; return;
            }
            if (found->key == key ||
                (!marked_real.empty() && !look.real_folder.empty() &&
                 one_by_mounts(marked_real, look.real_folder / std::filesystem::path(member).filename()))) {
                same_file = true;
                return;
            }
            stands = true;
            // A link of the marked file on a volume that renumbers inodes: the move aside moves its
            // change time, and only the bytes can show it unchanged then, read from the file aside.
            const pel_platform::files::FileStat version = pel_platform::files::stat_of(look.st);
            if (look.st.st_nlink > 1 && !version.stable_inode && version.device == marked_at_scan.device)
                marked_held_ = OpenForReading::open(marked);
        });
        if (stands) return std::nullopt;
        if (no_answer) return Refusal{delete_code::kKeptCopyNoAnswer, kKeptCopyNoAnswerReason};
        if (same_file) return Refusal{delete_code::kSameFileTwice, kSameFileTwiceReason};
        if (changed) return Refusal{delete_code::kKeptCopyChanged, kKeptPhotoChangedReason};
        return Refusal{delete_code::kKeptCopyGone, kKeptPhotoGoneReason};
    }

    // The file's path with its folder made canonical; empty when the folder does not resolve, or
    // its volume does not answer.
    std::filesystem::path real_path_of(const std::filesystem::path& path) {
        auto real = std::make_shared<std::filesystem::path>();
        const bool answered = bounded(path, [real, path] {
            const auto folder = pel_platform::files::canonical_path(path.has_parent_path() ? path.parent_path() : ".");
            if (folder) *real = *folder / path.filename();
        });
        return answered ? std::move(*real) : std::filesystem::path();
    }

    // Whether the file's folder lies on a network volume, found once per folder a job: none when
    // its volume does not answer. The look has a cache of its own, given what the job knows of the
    // volumes: it may outlive the job.
    std::optional<bool> network_folder(const std::filesystem::path& path) {
        const std::string folder = path.parent_path().native();
        if (const auto known = network_folders_.find(folder); known != network_folders_.end()) return known->second;
        struct Judged {
            std::optional<VolumeCache> cache;
            bool network = false;
        };
        auto judged = std::make_shared<Judged>();
        judged->cache.emplace(volumes_->mounts());
        judged->cache->answers() = volumes_->answers();
        if (!bounded(path, [judged, path] { judged->network = is_network_path(path, *judged->cache); }))
            return std::nullopt;
        for (const auto& [root, network] : judged->cache->answers()) volumes_->answers().emplace(root, network);
        network_folders_.emplace(folder, judged->network);
        return judged->network;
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
    // open. A file that is the marked one by an overlay or by two mounts of its share, or a
    // mount's root, never stands.
    std::vector<KeptState> kept_states(const SentGroup& group, const std::filesystem::path& marked,
                                       const pel_platform::files::FileStat& marked_at_scan) {
        std::vector<KeptState> states;
        for_each_kept(group, [&](const std::string& member, const pel_platform::files::FileStat& at_scan) {
            if (one_by_mounts(marked, member)) {
                states.push_back(KeptState::Changed);
                return;
            }
            const std::optional<Found> found = look_at_kept(member, /*open_it=*/true, /*with_key=*/false);
            if (!found) {
                states.push_back(KeptState::NoAnswer);
                return;
            }
            const KeptLook& look = found->look;
            if (look.kind != KeptLook::Kind::Answered)
                states.push_back(presence_after_stat_error(look.error) == Presence::Absent ? KeptState::Gone
                                                                                           : KeptState::Changed);
            // The guarantee against a file mounted over the kept name: this look is the last before
            // the removal, and a mount made since kept_file_refusal looked (which only spares the
            // move) shows here. A hard link of the marked file holds by its inode below, so a
            // mount of that file over the name would pass for one.
            else if (look.mount_root)
                states.push_back(KeptState::Changed);
            else
                switch (kept_version(member, at_scan, look.st, marked, marked_at_scan, /*marked_in_place=*/false)) {
                    case Kept::Holds: states.push_back(KeptState::Stands); break;
                    case Kept::Changed: states.push_back(KeptState::Changed); break;
                    case Kept::NoAnswer: states.push_back(KeptState::NoAnswer); break;
                }
        });
        return states;
    }

    const SentPaths& sent_;
    Deletions& deletions_;
    const DeleteSystem& system_;
    RunningDelete* const progress_;
    bool& left_added_;
    std::optional<VolumeCache> volumes_;
    std::unordered_map<std::string, bool> network_folders_;  // by the folder's text as received
    std::vector<OverlayMount> overlays_;
    // The mount table may show one file by two paths: the canonical forms are compared too.
    bool real_paths_ = false;
    // Shared with the looks: one may outlive the job on a volume that does not answer.
    const std::shared_ptr<EntryKeys> keys_ = std::make_shared<EntryKeys>();
    std::unordered_set<std::string> seen_keys_;
    std::unordered_set<std::string> unsent_texts_;
    struct GroupKeys {
        std::shared_ptr<const SentGroup> group;  // held: its address is the map's key
        std::vector<std::string> keys;
    };
    std::unordered_map<const SentGroup*, GroupKeys> group_keys_;
    // The file in hand, held open before its move aside where a kept copy may be a link of it.
    std::shared_ptr<const OpenForReading> marked_held_;
    // The kept copies whose bytes were found the marked file's, with the stat they showed then.
    std::unordered_map<std::string, pel_platform::files::FileStat> shown_by_bytes_;
    // Every text to delete in this call: the files of a group that are not among them are kept.
    const std::unordered_set<std::string_view> received_;
    std::string in_hand_;
    OwnChanges& own_;
    DeleteProof proof_;
    DeleteReport report_;
};

// How often the running count is told at most: the page redraws its line with each.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

JobOutcome run_job(std::span<const std::string> paths, const SentPaths& sent, Deletions& deletions,
                   const DeleteSystem& system, RunningDelete* progress, bool& left_added,
                   const std::function<void(size_t handled, size_t total)>& tell = {}) {
    JobOutcome outcome;
    auto told = std::chrono::steady_clock::now();
    const auto tell_now = [&](size_t handled, bool at_once) {
        if (!tell) return;
        const auto now = std::chrono::steady_clock::now();
        if (!at_once && now - told < kProgressEvery) return;
        told = now;
        tell(handled, paths.size());
    };
    {
        tell_now(0, true);
        Deletion deletion(paths, sent, deletions, system, progress, left_added);
        deletion.prepare(paths);
        for (size_t i = 0; i < paths.size(); ++i) {
            tell_now(i, false);
            if (deletions.closing()) {
                outcome.not_handled = paths.size() - i;
                break;
            }
            if (progress) progress->hold(paths[i]);
            deletion.handle(paths[i]);
            if (deletions.closing() && deletion.drop_cut_short(paths[i])) {
                outcome.not_handled = paths.size() - i;
                break;
            }
            if (progress) progress->handled_one();
        }
        outcome.report = deletion.take_report();
    }  // the journal is compacted here
    return outcome;
}

// {"handled":n,"total":m}
void emit_progress(AppHandle& app, size_t handled, size_t total) {
    app.events().emit(kDeleteProgressEvent, fmt::format("{{\"handled\":{},\"total\":{}}}", handled, total));
}

void emit_left_aside(AppHandle& app, Deletions& deletions) {
    std::string payload;
    serialize_left_aside(deletions.left_aside().list(), payload);
    app.events().emit(kLeftAsideEvent, std::move(payload));
}

}  // namespace

DeleteReport delete_job(std::span<const std::string> paths, const SentPaths& sent, Deletions& deletions,
                        const DeleteSystem& system) {
    bool left_added = false;
    return run_job(paths, sent, deletions, system, nullptr, left_added).report;
}

pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentPaths& sent, Deletions& deletions,
                                                  const nlohmann::json& args, const DeleteSystem& system) {
    auto paths = read_paths_argument(args, "delete_marked");
    if (!paths) return pel_platform::unexpected(std::move(paths).error());
    Deletions::Registered registered(deletions, paths->size());
    bool left_added = false;
    const auto tell = [&app](size_t handled, size_t total) { emit_progress(app, handled, total); };
    auto outcome = run_blocking_job(
        [&] { return run_job(*paths, sent, deletions, system, &registered.job(), left_added, tell); });
    // Also after a job that ended abnormally: what it left aside is aside all the same.
    if (left_added) emit_left_aside(app, deletions);
    if (!outcome) return pel_platform::unexpected("delete task: " + outcome.error());
    if (!paths->empty()) log_delete_summary(outcome->report);  // an empty request deletes nothing to tell of
    if (outcome->not_handled > 0) log_delete_not_handled(outcome->not_handled);
    std::string out;
    serialize_delete_report(outcome->report, out);
    return out;
}

pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentScans& scans, Deletions& deletions,
                                                  const nlohmann::json& args, const DeleteSystem& system) {
    const std::string id = scan_id_argument(args);
    const std::shared_ptr<const SentPaths> sent = scans.find(id);
    if (sent) return delete_marked(app, *sent, deletions, args, system);
    if (args.is_object() && args.contains("paths"))
        PEL_LOG_WARN(kTarget, "a delete names no scan this run still holds (\"{}\"): every path is refused",
                     pel_platform::utf8_lossy(id));
    const SentPaths none;
    return delete_marked(app, none, deletions, args, system);
}

}  // namespace pel_app_lib
