#include "src/commands/sent_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "src/commands/presence.h"
#include "src/engine/analysis.h"

namespace pel_app_lib {
namespace {

namespace files = pel_platform::files;

int64_t mtime_ms_of(const struct stat& st) {
    return mtime_ms_from_filetime(files::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
}

SentFile sent_file_of(const PhotoRecord& record) {
    SentFile file;
    file.size = record.size;
    file.mtime_ms = record.mtime;
    struct stat st {};
    if (::stat(record.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        file.identity_known = true;
        file.device = st.st_dev;
        file.inode = st.st_ino;
    }
    return file;
}

ScanComparison failed_stat(int error_number) {
    if (presence_after_stat_error(error_number) == Presence::Absent) return {SinceScan::Gone, {}};
    return {SinceScan::Unknown, files::os_error_text(error_number)};
}

}  // namespace

void SentPaths::add(std::span<const PhotoRecord> records) { add(records, nullptr); }

void SentPaths::add(std::span<const PhotoGroup> groups) {
    for (const PhotoGroup& group : groups) {
        auto members = std::make_shared<SentGroup>();
        members->paths.reserve(group.files.size());
        for (const PhotoRecord& record : group.files) members->paths.push_back(record.path);
        add(group.files, members);
    }
}

void SentPaths::add(std::span<const PhotoRecord> records, const std::shared_ptr<const SentGroup>& group) {
    // The file system is asked before the lock is taken, so a lookup never waits on a disk.
    std::vector<std::pair<const std::string*, SentFile>> staged;
    staged.reserve(records.size());
    for (const PhotoRecord& record : records) staged.emplace_back(&record.path, sent_file_of(record));
    std::unique_lock lock(mutex_);
    for (auto& [path, file] : staged) {
        files_.insert_or_assign(*path, file);
        if (group)
            groups_.insert_or_assign(*path, group);
        else
            groups_.erase(*path);
    }
}

std::optional<SentFile> SentPaths::find(std::string_view path) const {
    std::shared_lock lock(mutex_);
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

ScanComparison compare_with_scan(const std::filesystem::path& path, const SentFile& seen) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return failed_stat(errno);
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return failed_stat(errno);
    if (!S_ISREG(st.st_mode) || !seen.identity_known) return {SinceScan::Changed, {}};
    const bool same = uint64_t(st.st_dev) == seen.device && uint64_t(st.st_ino) == seen.inode &&
                      uint64_t(st.st_size) == seen.size && mtime_ms_of(st) == seen.mtime_ms;
    return {same ? SinceScan::Unchanged : SinceScan::Changed, {}};
}

}  // namespace pel_app_lib
