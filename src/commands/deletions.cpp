/*
 * Holds state shared by the deletion jobs of one process: the list of files left aside, guarded by
 * its own mutex and written out as JSON, each job's progress, and the registry of running jobs.
 * Registered adds a job on construction and removes it on destruction, waking close, which sets
 * the closing flag and waits, bounded, for the registry to empty.
 */
#include "src/commands/deletions.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/aside_journal.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/delete_report.h"
#include "src/commands/json_writer.h"

namespace pel_app_lib {

void LeftAsideFiles::add(LeftAsideFile file) {
    const std::lock_guard lock(mutex_);
    // An entry equal in every field, checked and gone included, is not added twice; one differing
    // only in those flags goes in beside it.
    if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(std::move(file));
}

void LeftAsideFiles::remove(const std::filesystem::path& folder, const std::string& aside) {
    const std::lock_guard lock(mutex_);
    // Matches on folder and aside name only, so every entry for that file goes, whatever its other
    // fields.
    std::erase_if(files_, [&](const LeftAsideFile& f) { return f.folder == folder && f.aside == aside; });
}

void LeftAsideFiles::set_seen(const std::filesystem::path& folder, const std::string& aside, bool checked, bool gone) {
    const std::lock_guard lock(mutex_);
    for (LeftAsideFile& f : files_)
        if (f.folder == folder && f.aside == aside) {
            f.checked = checked;
            f.gone = gone;
        }
}

std::vector<LeftAsideFile> LeftAsideFiles::list() const {
    const std::lock_guard lock(mutex_);
    // A copy, so callers read it after the lock is released.
    return files_;
}

void serialize_left_aside(const std::vector<LeftAsideFile>& files, std::string& out) {
    out.push_back('[');
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"folder\":";
        append_json_string(pel_platform::utf8_lossy(files[i].folder.native()), out);
        out += ",\"name\":";
        append_json_string(pel_platform::utf8_lossy(files[i].name), out);
        out += ",\"aside\":";
        append_json_string(pel_platform::utf8_lossy(files[i].aside), out);
        out += files[i].checked ? ",\"checked\":true" : ",\"checked\":false";
        out += files[i].gone ? ",\"gone\":true" : ",\"gone\":false";
        out += ",\"key\":";
        append_json_string(left_aside_key(files[i]), out);
        out.push_back('}');
    }
    out.push_back(']');
}

std::string left_aside_key(const LeftAsideFile& file) {
    return pel_platform::encode_journal_bytes(file.folder.native()) + " " + pel_platform::encode_journal_bytes(file.aside);
}

void RunningDelete::hold(std::string path) {
    const std::lock_guard lock(mutex_);
    in_hand_ = std::move(path);
}

std::string RunningDelete::in_hand() const {
    const std::lock_guard lock(mutex_);
    return in_hand_;
}

namespace {

constexpr std::string_view kTarget = "pel_app_lib::commands";

}  // namespace

Deletions::Deletions() = default;
Deletions::~Deletions() = default;

Deletions::Registered::Registered(Deletions& deletions, size_t total)
    : deletions_(deletions), job_(std::make_shared<RunningDelete>(total)) {
    const std::lock_guard lock(deletions_.mutex_);
    deletions_.running_.push_back(job_);
}

Deletions::Registered::~Registered() {
    {
        const std::lock_guard lock(deletions_.mutex_);
        std::erase(deletions_.running_, job_);
    }
    // Notified after the lock is released, so close wakes to a shorter list and rechecks whether
    // it is empty.
    deletions_.ended_.notify_all();
}

void Deletions::close(std::chrono::milliseconds bound) {
    // Set before the wait, so jobs polling closing() stop before their next file while close
    // waits.
    closing_.store(true);
    std::unique_lock lock(mutex_);
    // Returns at once if no job runs; otherwise the predicate is rechecked on each notify from a
    // Registered destructor until the bound passes.
    if (ended_.wait_for(lock, bound, [&] { return running_.empty(); })) return;
    // Held in the system past the bound: told as it stands, and left; the journal puts back at the
    // next start what it left aside.
    for (const auto& job : running_) {
        // Read once, so the logged count and the not-handled count agree: 7 of 10 handled logs 3
        // not handled.
        const size_t handled = job->handled();
        PEL_LOG_WARN(kTarget, "delete of marked files cut short: {} of {} handled, the system still holding {}",
                     handled, job->total(), pel_platform::utf8_lossy(job->in_hand()));
        log_delete_not_handled(job->total() - handled);
    }
}

}  // namespace pel_app_lib
