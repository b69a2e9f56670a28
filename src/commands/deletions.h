// What this process's deletions share: the turns of the files they act on, the open delete
// journal, the jobs under way and the closing, the changes the program made itself, the room their
// looks run in (which knows the volumes that have not answered yet: the previews' and the jobs'
// alike), and the files it had to leave under an aside name. One is owned by the command table, beside the scans' records, and handed to each job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/commands/delete_proof.h"
#include "src/commands/delete_turns.h"
#include "src/commands/file_version.h"
#include "platform/bounded_room.h"

namespace pel_app_lib {

// A file the program could not put back under its own name: it is `aside` in `folder`.
struct LeftAsideFile {
    std::filesystem::path folder;
    std::string name;
    std::string aside;
    // Seen under its aside name. False for a file of a volume that was away or did not answer when
    // it was looked for: it may be aside, or its delete never came to move it.
    bool checked = true;
    // Its folder showed neither its aside name nor its own at the last look: the user may let it go.
    bool gone = false;

    bool operator==(const LeftAsideFile&) const = default;
};

// The files left aside, as the user is shown them until they are back. Thread-safe.
class LeftAsideFiles {
public:
    void add(LeftAsideFile file);
    // Once it is back under its own name, or gone with the user's own act.
    void remove(const std::filesystem::path& folder, const std::string& aside);
    // What a look found of the file (neither name, or seen aside); nothing where it is not listed.
    void set_seen(const std::filesystem::path& folder, const std::string& aside, bool checked, bool gone);
    std::vector<LeftAsideFile> list() const;

private:
    mutable std::mutex mutex_;
    std::vector<LeftAsideFile> files_;
};

// [{"folder":...,"name":...,"aside":...,"checked":...,"gone":...,"key":...}], texts as UTF-8 with
// invalid bytes replaced, no white space; `key` names the entry byte for byte (left_aside_key).
void serialize_left_aside(const std::vector<LeftAsideFile>& files, std::string& out);
// The folder's and aside name's bytes, each %XX-encoded, a space between.
std::string left_aside_key(const LeftAsideFile& file);

// One command body under way, as the closing tells of it.
class RunningDelete {
public:
    explicit RunningDelete(size_t total) : total_(total) {}
    // The path the system is asked about now: the file in hand, or the kept copy looked at for it.
    void hold(std::string path);
    std::string in_hand() const;
    void handled_one() { handled_.fetch_add(1); }
    size_t handled() const { return handled_.load(); }
    size_t total() const { return total_; }

private:
    const size_t total_;
    std::atomic<size_t> handled_{0};
    mutable std::mutex mutex_;
    std::string in_hand_;
};

class Deletions {
public:
    Deletions();
    ~Deletions();
    Deletions(const Deletions&) = delete;
    Deletions& operator=(const Deletions&) = delete;

    DeleteJournal& journal() { return journal_; }
    OwnChanges& own_changes() { return own_; }
    LeftAsideFiles& left_aside() { return left_; }
    DeletionTurns& turns() { return turns_; }
    pel_platform::BoundedRoom& room() { return room_; }

    // When the program closes: every job stops before its next file, and each command body logs
    // its summary with what was left undone. Waits for them at most `bound`; a job held in the
    // system beyond it is logged with the path that holds it, and left to end with the process.
    // Deletes that come after it handle nothing.
    void close(std::chrono::milliseconds bound);
    bool closing() const { return closing_.load(); }
    // Set once close() began; a job's waits on a kept copy end when it is.
    const std::atomic<bool>& closing_flag() const { return closing_; }

    // A command body, from its making to its end: the closing waits for it.
    class Registered {
    public:
        Registered(Deletions& deletions, size_t total);
        ~Registered();
        Registered(const Registered&) = delete;
        Registered& operator=(const Registered&) = delete;
        RunningDelete& job() { return *job_; }

    private:
        Deletions& deletions_;
        std::shared_ptr<RunningDelete> job_;
    };

private:
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::shared_ptr<RunningDelete>> running_;
    DeletionTurns turns_;
    pel_platform::BoundedRoom room_;
    DeleteJournal journal_;
    OwnChanges own_;
    LeftAsideFiles left_;
};

}  // namespace pel_app_lib
