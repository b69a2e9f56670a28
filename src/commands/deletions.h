// What this process's deletions share: the turns of the files they act on, the open delete
// journal, the jobs under way and the closing, the changes the program made itself, and the files
// it had to leave under an aside name. One is owned by the command table, beside the scans'
// records, and handed to each job.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/commands/delete_proof.h"
#include "src/commands/file_version.h"

namespace pel_app_lib {

// A file the program could not put back under its own name: it is `aside` in `folder`.
struct LeftAsideFile {
    std::filesystem::path folder;
    std::string name;
    std::string aside;

    bool operator==(const LeftAsideFile&) const = default;
};

// The files left aside, as the user is shown them until they are back. Thread-safe.
class LeftAsideFiles {
public:
    void add(LeftAsideFile file);
    // Once it is back under its own name, or gone with the user's own act.
    void remove(const std::filesystem::path& folder, const std::string& aside);
    std::vector<LeftAsideFile> list() const;

private:
    mutable std::mutex mutex_;
    std::vector<LeftAsideFile> files_;
};

// [{"folder":...,"name":...,"aside":...}], texts as UTF-8 with invalid bytes replaced, no white space.
void serialize_left_aside(const std::vector<LeftAsideFile>& files, std::string& out);

class Deletions {
public:
    Deletions();
    ~Deletions();
    Deletions(const Deletions&) = delete;
    Deletions& operator=(const Deletions&) = delete;

    DeleteJournal& journal() { return journal_; }
    OwnChanges& own_changes() { return own_; }
    LeftAsideFiles& left_aside() { return left_; }

    // When the program closes: every job stops before its next file, and each command body logs
    // its summary with what was left undone. Waits for them at most `bound`; a job held in the
    // system beyond it is logged with the path that holds it, and left to end with the process.
    // Deletes that come after it handle nothing.
    void close(std::chrono::milliseconds bound);
    bool closing() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    DeleteJournal journal_;
    OwnChanges own_;
    LeftAsideFiles left_;
};

}  // namespace pel_app_lib
