// The journal of files that a deletion moved aside in their folder while it checked them. Each
// entry is on disk before its move, and marked done once the file is removed, in the Trash or
// under its own name again; a start after a kill puts back what the journal still holds. Names are
// bytes and are kept byte for byte.
//
// An entry carries what identifies its folder (the file system's own identity where it keeps one,
// its UUID, else the mount table's source, with the type; and the folder's inode where the volume
// keeps them) and its file (size, last write, inode where kept): a replay acts only where both are
// found again, so a share not mounted, a folder link re-pointed or a line nobody of ours wrote
// moves nothing. A disk that comes back through another device keeps its UUID; its device number
// and the mount table's source do not.
//
// Every append starts on a fresh line and every line ends with its own mark, so a line torn by a
// full disk never takes the next one with it. A process holds the journal's lock file
// (FILE.lock, never replaced) for reading while it has the journal open; a replay and a
// compaction take it alone, so neither acts on the entries of another open. The journal, its lock
// and their folder must be the user's and written by nobody else: another user's lock would hold
// every delete, and their journal would take its moves.
#pragma once

#include "platform/descriptor.h"
#include "platform/expected.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel_platform {

// Whether `name` is an aside name of the program's own form (aside_name.h): one name in its folder.
bool is_own_aside_name(std::string_view name);
// Whether `name` names one entry of a folder: not empty, no "/", not "." or "..".
bool is_single_name(std::string_view name);

// What identifies a folder: its volume, and itself on it where the volume keeps inode numbers.
struct AsideVolume {
    std::string source;  // the mount table's source ("/dev/sda1", "user@host:/photos")
    std::string type;    // its file-system type
    uint64_t device = 0;  // as it was then: a disk attached again gets another
    uint64_t folder_inode = 0;
    bool stable = true;  // inodes kept for as long as the files live
    // The file system's own identity: "uuid:HEX" (the kernel's), "fsid:HEX" (statfs, where the
    // file system derives it from its UUID) or "by-uuid:NAME" (/dev/disk/by-uuid). Empty where it
    // keeps none (network shares, FUSE) or for an entry of an older form: the source tells then.
    std::string fs_id;

    bool operator==(const AsideVolume&) const = default;
};

// What identifies the entry moved (not followed: a link is itself).
struct AsideFile {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t inode = 0;

    bool operator==(const AsideFile&) const = default;
};

AsideFile aside_file_of(const struct stat& st);

// The file system's identity of the kind `kind` ("uuid", "fsid", "by-uuid") of the open folder
// `folder_fd` (stat `st`, type `type`), as AsideVolume::fs_id writes it; none where it has none.
std::optional<std::string> file_system_id_of_kind(std::string_view kind, int folder_fd, const struct stat& st,
                                                  std::string_view type);

// The mount table's source and type per device.
class MountSources {
public:
    explicit MountSources(std::string_view mountinfo);
    // The host's /proc/self/mountinfo.
    static MountSources host();
    // The folder's volume and the folder itself, `folder_fd` open on it (O_PATH will do); the
    // volume "?" where the table does not list its device.
    AsideVolume identify(int folder_fd, const struct stat& folder) const;
    // Whether the folder identified now as `now` (through `folder_fd`) lies on the volume
    // `recorded` names: by the file system's identity where it was recorded, else by the source.
    static bool same_volume(const AsideVolume& recorded, const AsideVolume& now, int folder_fd,
                            const struct stat& folder);

private:
    struct Mount {
        uint64_t device;
        std::string source;
        std::string type;
    };
    std::vector<Mount> mounts_;
};

// Where the Trash road takes a file: the Trash folder (absolute) and the name in its files/.
struct TrashPlace {
    std::string trash;
    std::string name;
    bool operator==(const TrashPlace&) const = default;
};

struct AsideEntry {
    std::string folder;  // the folder as the deletion opened it, absolute, as bytes
    std::string name;    // the file's own name in it
    std::string aside;   // the name it was moved to, unique to its move
    // Shared by the entries of one folder; none for a line of an older form, which identifies
    // nothing and is never acted on.
    std::shared_ptr<const AsideVolume> volume;
    AsideFile file;
    // The Trash road's place, recorded before the move; none on the permanent road and in an
    // older "T" line (whose file went into the Trash under its aside name).
    std::shared_ptr<const TrashPlace> trash = {};

    // One entry: its folder and names (an aside name is unique to its move).
    bool operator==(const AsideEntry& other) const {
        return folder == other.folder && name == other.name && aside == other.aside;
    }
};

enum class AsideState {
    Aside,     // recorded: the file may be under its aside name
    Trashing,  // on its way into the Trash, or in it while its proof is made (its info file perhaps
               // written): at its `trash` place, else (an older line) under its aside name
    Done,      // needs no replay: removed, in the Trash, back under its name, or never moved
};

struct JournalEntry {
    AsideEntry entry;
    AsideState state = AsideState::Aside;
};

// "%XX" for every byte that is not printable ASCII, and for "%" itself: no space or line break
// is left in a field.
std::string encode_journal_bytes(std::string_view bytes);
// The bytes again; none for a text that is not such an encoding.
std::optional<std::string> decode_journal_bytes(std::string_view text);

// How long an open waits for the journal's lock that another process holds alone.
inline constexpr std::chrono::milliseconds kJournalLockWait{5000};

class AsideJournal {
public:
    // Opens the journal for appending, making it and its folder where they are missing. Refuses a
    // journal or lock file that is a link or not the user's, and a folder that is not the user's
    // or that others can write. Waits while a replay holds the journal alone: at most `wait` for
    // another process (then refused, naming the lock and, where told, its holder), and for as
    // long as this process's own replay takes.
    static Expected<AsideJournal> open(const std::filesystem::path& file,
                                       std::chrono::milliseconds wait = kJournalLockWait);
    AsideJournal(AsideJournal&& other) noexcept = default;
    AsideJournal& operator=(AsideJournal&& other) noexcept = default;
    AsideJournal(const AsideJournal&) = delete;
    AsideJournal& operator=(const AsideJournal&) = delete;

    // On disk (flushed) when it answers: only then may the moves they announce be made. One
    // flush for them all.
    Status record(std::span<const AsideEntry* const> entries);
    Status record(std::span<const AsideEntry> entries);
    Status record(const AsideEntry& entry) { return record(std::span(&entry, 1)); }
    // Not flushed: a replay finds the file where each step leaves it. The Trash's place, where
    // the entry has one, is part of the line.
    void trashing(const AsideEntry& entry);
    void done(const AsideEntry& entry);
    // Done, and flushed: an entry the user let go.
    Status forget(const AsideEntry& entry);

    // Rewrites the journal with its pending entries alone, when no other open (of this process
    // or another) holds it; false when skipped for that. Reads the journal twice, a piece at a
    // time, and copies the pending lines as they are.
    Expected<bool> compact();

    const std::filesystem::path& file() const { return file_; }

private:
    AsideJournal(int fd, int lock_fd, int folder_fd, std::filesystem::path file)
        : fd_(fd), lock_fd_(lock_fd), folder_fd_(folder_fd), file_(std::move(file)) {}
    void append(const std::string& lines);
    Descriptor fd_;
    Descriptor lock_fd_;
    Descriptor folder_fd_;  // the journal's folder, checked
    std::filesystem::path file_;
};

// The entries of the journal in their order, each with its last state; a torn or foreign line is
// skipped, and the lines after it are read. A missing journal holds none.
Expected<std::vector<JournalEntry>> read_aside_journal(const std::filesystem::path& file);
// Those not done.
Expected<std::vector<AsideEntry>> pending_aside_entries(const std::filesystem::path& file);

// The journal held alone, for a replay: no other open of it while this lives.
class HeldJournal {
public:
    // None when there is no journal, or, with `in_use`, when another open holds it (a process
    // still ending, say).
    // The journal, its lock and their folder are refused as open() refuses them.
    static Expected<std::optional<HeldJournal>> take(const std::filesystem::path& file, bool& in_use);
    HeldJournal(HeldJournal&& other) noexcept;
    HeldJournal& operator=(HeldJournal&&) = delete;
    HeldJournal(const HeldJournal&) = delete;
    ~HeldJournal();

    Expected<std::vector<JournalEntry>> read() const { return read_aside_journal(file_); }
    // The journal holds `entries` alone afterwards (in their states).
    Status rewrite(std::span<const JournalEntry> entries) const;

private:
    HeldJournal(int lock_fd, std::filesystem::path file);
    Descriptor lock_fd_;
    uint64_t lock_device_ = 0, lock_inode_ = 0;
    std::filesystem::path file_;
};

}  // namespace pel_platform
