/*
 * Records, per scan, the paths sent to the page and what the scan saw of each, and checks a path
 * on disk against that record before a deletion removes it. SentScans::open gives the scan command
 * a SentPaths, which the scan fills through add. A deletion later reaches that same object through
 * find, using the scan id the page sends back. SentPaths guards its two maps with a shared mutex,
 * and SentScans guards its queues and used ids with a plain one. compare_with_scan stats the path
 * afresh and compares the result with the stored stat.
 */
#include "src/commands/sent_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/presence.h"

namespace pel_app_lib {
namespace {

namespace files = pel_platform::files;

constexpr std::string_view kTarget = "pel_app_lib::commands";

ScanComparison failed_stat(int error_number) {
    // An error that presence_after_stat_error judges as absence means Gone, with no text; every
    // other error is Unknown and carries the system's text for it.
    if (presence_after_stat_error(error_number) == Presence::Absent) return {SinceScan::Gone, {}};
    return {SinceScan::Unknown, files::os_error_text(error_number)};
}

}  // namespace

// Records sent on their own: the null group erases any group a path kept from an earlier send.
void SentPaths::add(std::span<const PhotoRecord> records) { add(records, nullptr); }

void SentPaths::add(std::span<const PhotoGroup> groups) {
    for (const PhotoGroup& group : groups) {
        // One SentGroup per group, listing its paths in the group's order. Every member path
        // points at this same object, so group_of on any member yields the whole list.
        auto members = std::make_shared<SentGroup>();
        members->paths.reserve(group.files.size());
        for (const PhotoRecord& record : group.files) members->paths.push_back(record.path);
        add(group.files, members);
    }
}

void SentPaths::add(std::span<const PhotoRecord> records, const std::shared_ptr<const SentGroup>& group) {
    // Not the file as it is now: it may have been rewritten since the scan read it.
    std::unique_lock lock(mutex_);
    for (const PhotoRecord& record : records) {
        // insert_or_assign: a path sent twice keeps only its latest stat and group.
        files_.insert_or_assign(record.path, SentFile{record.seen});
        if (group)
            groups_.insert_or_assign(record.path, group);
        else
            groups_.erase(record.path);
    }
}

std::optional<SentFile> SentPaths::find(std::string_view path) const {
    std::shared_lock lock(mutex_);
    // The lookup copies the text into a std::string key and matches it byte for byte, so "a//b"
    // and "a/b" are different paths.
    const auto found = files_.find(std::string(path));
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<const SentGroup> SentPaths::group_of(std::string_view path) const {
    std::shared_lock lock(mutex_);
    const auto found = groups_.find(std::string(path));
    if (found == groups_.end()) return nullptr;
    return found->second;
}

std::shared_ptr<SentPaths> SentScans::open(std::string_view id, ScanKind kind) {
    auto records = std::make_shared<SentPaths>();
    // The returned SentPaths is still filled by the scan but is stored nowhere, so find never
    // returns it.
    if (id.empty() || id.size() > kMaxIdBytes) {
        PEL_LOG_WARN(kTarget, "a scan came without an id of the page's: nothing can be deleted from its results");
        return records;
    }
    std::lock_guard lock(mutex_);
    // A used id keeps naming the scan that first had it, or nothing once that scan is dropped.
    if (!used_.emplace(id).second) {
        PEL_LOG_WARN(kTarget, "a scan came with the id of an earlier scan, \"{}\": nothing can be deleted from its results",
                     pel_platform::utf8_lossy(id));
        return records;
    }
    // Groups scans go to the first queue and Blurry scans to the second, so neither kind pushes
    // out the other.
    auto& kept = kept_[kind == ScanKind::Groups ? 0 : 1];
    kept.emplace_back(std::string(id), records);
    // With kKeptScans at 4, the fifth Groups scan drops the first. A caller still holding that
    // SentPaths keeps it alive, but find no longer reaches it.
    if (kept.size() > kKeptScans) kept.pop_front();
    return records;
}

std::shared_ptr<const SentPaths> SentScans::find(std::string_view id) const {
    // open never keeps an empty id, so the answer is none without taking the lock.
    if (id.empty()) return nullptr;
    std::lock_guard lock(mutex_);
    // used_ makes each kept id unique across both queues, so the first match is the only one.
    for (const auto& kept : kept_)
        for (const auto& [kept_id, records] : kept)
            if (kept_id == id) return records;
    return nullptr;
}

std::string scan_id_argument(const nlohmann::json& args) {
    // Each failing case gives empty text, which open and find treat as no id.
    if (!args.is_object()) return {};
    const auto found = args.find("scanId");
    if (found == args.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

ScanComparison compare_with_scan(const std::filesystem::path& path, const files::FileStat& at_scan,
                                 std::optional<int64_t> ctime_after_own_removal) {
    struct stat st {};
    // lstat runs first so that a link shows as one, and stat then follows it to its target. A
    // dangling link fails the second call and is judged by its errno.
    if (::lstat(path.c_str(), &st) != 0) return failed_stat(errno);
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return failed_stat(errno);
    files::FileStat now = files::stat_of(st);
    // Suppose the deletion removed one hard link and the change time became T. A remaining link
    // still showing T gets the scan's change time back, so only a later change fails the test.
    if (ctime_after_own_removal && now.ctime_ns == *ctime_after_own_removal) now.ctime_ns = at_scan.ctime_ns;
    const bool same = files::same_file_version(at_scan, now);
    return {same ? SinceScan::Unchanged : SinceScan::Changed, {}};
}

}  // namespace pel_app_lib
