// The journal of files that a deletion moved aside in their folder while it checked them. Each
// entry is on disk before its move, and marked done once the file is removed or under its own
// name again; a start after a kill puts back what the journal still holds. Names are bytes and
// are kept byte for byte. A process holds the journal's lock file (FILE.lock, never replaced)
// shared while it has the journal open: a replay takes it alone, so it never acts on the entries
// of a process that has not ended yet (one held in a volume's request past its closing).
#pragma once

#include "platform/expected.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel_platform {

struct AsideEntry {
    std::filesystem::path folder;  // the folder as the deletion opened it
    std::string name;              // the file's own name in it
    std::string aside;             // the name it was moved to, unique to its move

    bool operator==(const AsideEntry&) const = default;
};

// "%XX" for every byte that is not printable ASCII, and for "%" itself: no space or line break
// is left in a field.
std::string encode_journal_bytes(std::string_view bytes);
// The bytes again; none for a text that is not such an encoding.
std::optional<std::string> decode_journal_bytes(std::string_view text);

class AsideJournal {
public:
    // Opens the journal for appending, making it and its folder where they are missing.
    static Expected<AsideJournal> open(const std::filesystem::path& file);
    AsideJournal(AsideJournal&& other) noexcept;
    AsideJournal& operator=(AsideJournal&& other) noexcept;
    AsideJournal(const AsideJournal&) = delete;
    AsideJournal& operator=(const AsideJournal&) = delete;
    ~AsideJournal();

    // On disk (flushed) when it answers: only then may the moves they announce be made. One
    // flush for them all.
    Status record(std::span<const AsideEntry> entries);
    Status record(const AsideEntry& entry) { return record(std::span(&entry, 1)); }
    // After the move is undone or the file removed; not flushed: an entry whose aside name is gone
    // is nothing to put back.
    void done(const AsideEntry& entry);

    const std::filesystem::path& file() const { return file_; }

private:
    AsideJournal(int fd, int lock_fd, std::filesystem::path file) : fd_(fd), lock_fd_(lock_fd), file_(std::move(file)) {}
    int fd_ = -1;
    int lock_fd_ = -1;
    std::filesystem::path file_;
};

// The entries of the journal that are not done, in their order; a torn or foreign line is
// skipped. A missing journal holds none.
Expected<std::vector<AsideEntry>> pending_aside_entries(const std::filesystem::path& file);

// Rewrites the journal with the pending entries alone (empty when none is left).
Status compact_aside_journal(const std::filesystem::path& file);

struct LeftAside {
    AsideEntry entry;
    std::string why;
};

struct AsideReplay {
    std::vector<AsideEntry> put_back;
    // Pending, not aside, and under its own name: never moved, or put back and then handed to the
    // Trash when the process ended (the Trash may hold an entry for it without its file).
    std::vector<AsideEntry> at_own_name;
    std::vector<LeftAside> left;  // still in the journal, to be tried at the next start
    // Another process has the journal open: nothing was touched; the next start tries again.
    bool in_use = false;
};

// Puts back every pending entry whose file is still under its aside name and whose own name is
// free; never over a name that is taken. An entry whose aside name is gone is dropped (its file
// was removed or put back); one that cannot be put back (its name taken, its folder not there,
// say) stays in the journal. Fails only when the journal cannot be read or rewritten.
Expected<AsideReplay> replay_aside_journal(const std::filesystem::path& file);

}  // namespace pel_platform
