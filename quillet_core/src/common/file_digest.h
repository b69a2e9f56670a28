// The SHA-256 digest of a file's bytes, read in pieces: what tells two files of one size apart,
// for the exact method and for the images that the similar search would decode twice.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace quillet_core {

using FileDigest = std::array<uint8_t, 32>;

struct FileDigestHash {
    size_t operator()(const FileDigest& digest) const;
};

// The digest's method, looked up once by the thread that starts the work: looked up on a pool
// thread, the crypto library keeps state for that thread which outlives every use.
class FileDigestMethod {
public:
    FileDigestMethod();
    ~FileDigestMethod();
    FileDigestMethod(const FileDigestMethod&) = delete;
    FileDigestMethod& operator=(const FileDigestMethod&) = delete;

private:
    friend class FileDigester;
    struct Fetched;
    std::unique_ptr<Fetched> fetched_;
};

// One computation with its read buffer, reused from file to file on one thread.
class FileDigester {
public:
    explicit FileDigester(const FileDigestMethod& method);
    ~FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;

    // False when the file cannot be opened or read to its end, when what was read is not
    // `expected_size` bytes long (a file that changed since its size was taken), or when
    // `give_up` says the digest is no longer wanted (asked before each piece). A FIFO, device or
    // socket put in the file's place is refused unread.
    bool digest_of(const std::filesystem::path& path, uint64_t expected_size, FileDigest& out,
                   const std::function<bool()>& give_up = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillet_core
