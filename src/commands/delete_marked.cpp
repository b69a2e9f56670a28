#include "src/commands/delete_marked.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/blocking_job.h"
#include "src/commands/json_writer.h"
#include "src/commands/paths_argument.h"
#include "src/commands/volumes.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

constexpr std::string_view kTarget = "pel_app_lib::commands";

void append_text_array(const std::vector<std::string>& texts, std::string& out) {
    out.push_back('[');
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(texts[i], out);
    }
    out.push_back(']');
}

// A text in double quotes with backslashes, quotes and control characters escaped by a
// backslash, as a debugging view of a list shows it.
void append_quoted(std::string_view text, std::string& out) {
    out.push_back('"');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char code[16];
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(code, sizeof code, "\\u{%x}", unsigned(c));
            out += code;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The C1 controls U+0080 to U+009F.
            std::snprintf(code, sizeof code, "\\u{%x}", unsigned(static_cast<unsigned char>(text[i + 1])));
            out += code;
            ++i;
        } else {
            out.push_back(char(c));
        }
    }
    out.push_back('"');
}

std::string first_paths_list(const std::vector<std::string>& paths, size_t count) {
    std::string out = "[";
    for (size_t i = 0; i < paths.size() && i < count; ++i) {
        if (i > 0) out += ", ";
        append_quoted(pel_platform::utf8_lossy(paths[i]), out);
    }
    out.push_back(']');
    return out;
}

// The path key, also for a path that no longer resolves because this call removed the file: its
// folder still resolves, so a second path to the file through a linked or twice-mounted folder
// keeps the key.
std::string entry_key(const std::filesystem::path& path) {
    if (auto key = resolved_path_key(path)) return std::move(*key);
    const std::filesystem::path name = path.filename();
    if (!name.empty() && name != "." && name != ".." && path.has_parent_path())
        if (const auto folder = folder_key(path.parent_path())) return child_path_key(*folder, name.native());
    return fallback_path_key(path);
}

// One delete at a time in the whole process: two requests that meet would each take the other's
// files for the kept copies of their groups, look at them on disk, and then both remove.
std::mutex& deletion_turn() {
    static std::mutex turn;
    return turn;
}

// A descriptor closed when it goes; -1 holds none.
struct FileHandle {
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

// One path's run through the rules.
class Deletion {
public:
    Deletion(std::span<const std::string> paths, const SentPaths& sent, const DeleteSystem& system)
        : sent_(sent), system_(system), volumes_(parse_mount_table(system.mount_table_text())),
          received_(paths.begin(), paths.end()) {}

    void handle(const std::string& text) {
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
            report_.failed.push_back({text, std::string(kNotSentReason)});
            return;
        }
        // Recorded before the presence test: a second mention of a missing file is a repeat.
        const std::string key = entry_key(path);
        if (!seen_keys_.insert(key).second) {
            PEL_LOG_WARN(kTarget, "skipping repeated delete of the same file: {}", pel_platform::utf8_lossy(text));
            return;
        }
        if (system_.probe(path) == Presence::Absent) {
            report_.missing.push_back(text);
            return;
        }
        const ScanComparison since = compare_with_scan(path, seen->at_scan, changed_by_this_job(seen->at_scan));
        switch (since.state) {
            case SinceScan::Unchanged: break;
            case SinceScan::Gone: report_.missing.push_back(text); return;
            case SinceScan::Changed: report_.failed.push_back({text, std::string(kChangedSinceScanReason)}); return;
            case SinceScan::Unknown:
                report_.failed.push_back({text, "cannot compare the file with the scan: " + since.error + " — not deleted"});
                return;
        }
        if (const auto group = sent_.group_of(text)) {
            if (const auto refusal = kept_file_refusal(*group, key)) {
                report_.failed.push_back({text, std::string(*refusal)});
                return;
            }
        }
        // Held across the removal: the file's other links are then known by this descriptor.
        const FileHandle file(::open(path.c_str(), O_PATH | O_CLOEXEC));
        const bool network = is_network_path(path, volumes_);
        const auto removed = network ? system_.remove_permanently(path) : system_.move_to_trash(path);
        if (!removed) {
            after_failed_removal(text, path, removed.error());
            return;
        }
        note_removal(file, seen->at_scan);
        if (network) report_.permanent.push_back(text);
        report_.deleted.push_back(text);
    }

    DeleteReport take_report() { return std::move(report_); }

private:
    // None while a file of the group that is not to be deleted is still the one the scan saw, and
    // is another entry than the one about to go (`key`): a second path to the same entry is no
    // copy. Asked again before each of the group's removals: a kept file may go while the job runs.
    std::optional<std::string_view> kept_file_refusal(const SentGroup& group, const std::string& key) const {
        bool changed = false;
        for (const std::string& member : group.paths) {
            if (received_.contains(member)) continue;
            const auto seen = sent_.find(member);
            if (!seen) continue;
            const SinceScan state = compare_with_scan(member, seen->at_scan, changed_by_this_job(seen->at_scan)).state;
            if (state == SinceScan::Unchanged) {
                if (entry_key(member) != key) return std::nullopt;
            } else if (state != SinceScan::Gone) {
                changed = true;
            }
        }
        return changed ? kKeptPhotoChangedReason : kKeptPhotoGoneReason;
    }

    // The change time this job's own removals left on the file the scan saw (hard links share one
    // change time, and a removal moves it); none when this job removed no link of it.
    std::optional<int64_t> changed_by_this_job(const pel_platform::files::FileStat& at_scan) const {
        const auto found = removal_ctimes_.find({at_scan.device, at_scan.inode});
        if (found == removal_ctimes_.end()) return std::nullopt;
        return found->second;
    }

    // Takes the file's change time again right after the removal, through a descriptor opened
    // before it: only the change the removal made is forgiven on the file's other links, not a
    // rewrite that comes later.
    void note_removal(const FileHandle& file, const pel_platform::files::FileStat& at_scan) {
        struct stat st {};
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return;
        const pel_platform::files::FileStat now = pel_platform::files::stat_of(st);
        if (now.device != at_scan.device || now.inode != at_scan.inode) return;
        removal_ctimes_.insert_or_assign({at_scan.device, at_scan.inode}, now.ctime_ns);
    }

    // Gone after the attempt: it vanished meanwhile, or the attempt removed it and still failed.
    void after_failed_removal(const std::string& text, const std::filesystem::path& path, const std::string& error) {
        if (system_.probe(path) == Presence::Absent) {
            report_.missing.push_back(text);
        } else {
            report_.failed.push_back({text, error});
        }
    }

    const SentPaths& sent_;
    const DeleteSystem& system_;
    VolumeCache volumes_;
    std::unordered_set<std::string> seen_keys_;
    std::unordered_set<std::string> unsent_texts_;
    // Device and inode of each file this job removed a link of, with its change time just after.
    std::map<std::pair<uint64_t, uint64_t>, int64_t> removal_ctimes_;
    // Every text to delete in this call: the files of a group that are not among them are kept.
    const std::unordered_set<std::string_view> received_;
    DeleteReport report_;
};

}  // namespace

pel_platform::Status move_to_trash_or_refuse(const std::filesystem::path& path) {
    auto trashed = pel_platform::trash_entry(path);
    if (trashed) return {};
    pel_platform::TrashRefusal refusal = trashed.error();
    if (!refusal.no_trash) return pel_platform::unexpected(std::move(refusal.text));
    PEL_LOG_WARN(kTarget, "no Trash on the volume of {}: {}", pel_platform::utf8_lossy(path.native()), refusal.text);
    return pel_platform::unexpected(std::string(kNoTrashReason));
}

void serialize_delete_report(const DeleteReport& report, std::string& out) {
    out += "{\"deleted\":";
    append_text_array(report.deleted, out);
    out += ",\"permanent\":";
    append_text_array(report.permanent, out);
    out += ",\"missing\":";
    append_text_array(report.missing, out);
    out += ",\"failed\":[";
    for (size_t i = 0; i < report.failed.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"path\":";
        append_json_string(report.failed[i].path, out);
        out += ",\"reason\":";
        append_json_string(report.failed[i].reason, out);
        out.push_back('}');
    }
    out += "]}";
}

DeleteReport delete_job(std::span<const std::string> paths, const SentPaths& sent, const DeleteSystem& system) {
    const std::lock_guard turn(deletion_turn());
    Deletion deletion(paths, sent, system);
    for (const std::string& path : paths) deletion.handle(path);
    return deletion.take_report();
}

void log_delete_summary(const DeleteReport& report) {
    PEL_LOG_INFO(kTarget, "delete of marked files: {} moved to the Trash, {} removed permanently, {} missing, {} refused",
                 report.deleted.size() - report.permanent.size(), report.permanent.size(), report.missing.size(),
                 report.failed.size());
    if (!report.missing.empty())
        PEL_LOG_WARN(kTarget, "{} marked file(s) were already gone from disk; first: {}", report.missing.size(),
                     first_paths_list(report.missing, 3));
    if (!report.permanent.empty())
        PEL_LOG_WARN(kTarget, "{} file(s) deleted permanently: no Recycle Bin on a network share",
                     report.permanent.size());
    for (const DeleteFailure& failure : report.failed)
        PEL_LOG_WARN(kTarget, "not deleted: {}: {}", pel_platform::utf8_lossy(failure.path), failure.reason);
}

pel_platform::Expected<std::string> delete_marked(AppHandle&, const SentPaths& sent, const nlohmann::json& args,
                                                  const DeleteSystem& system) {
    auto paths = read_paths_argument(args, "delete_marked");
    if (!paths) return pel_platform::unexpected(std::move(paths).error());
    auto report = run_blocking_job([&] { return delete_job(*paths, sent, system); });
    if (!report) return pel_platform::unexpected("delete task: " + report.error());
    if (!paths->empty()) log_delete_summary(*report);  // an empty request deletes nothing to tell of
    std::string out;
    serialize_delete_report(*report, out);
    return out;
}

pel_platform::Expected<std::string> delete_marked(AppHandle& app, const SentScans& scans, const nlohmann::json& args,
                                                  const DeleteSystem& system) {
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
