/*
 * Whole-file helpers for tests built on std::fstream. Writes report success through the stream
 * state, and reads go through one template that fills either a byte vector or a string.
 */
#include "test_support/files.h"

#include <fstream>

namespace pel_test {

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failure while flushing also counts.
    return bool(out);
}

bool write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    return bool(out);
}

bool make_file(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // Writes only when the folders were made or already existed.
    return !error && write_text(path, text);
}

namespace {

// istream::read turns a failing read (a folder, say) into a stream state; the stream buffer's
// iterators would throw instead.
template <class Buffer>
Buffer read_whole(const std::filesystem::path& path) {
    Buffer out;
    std::ifstream in(path, std::ios::binary);
    char chunk[1 << 16];
    // A short final read sets failbit, but gcount still gives its bytes, so the tail is kept
    // before the loop ends. A stream that failed to open never enters the loop, leaving the buffer
    // empty.
    while (in) {
        in.read(chunk, sizeof chunk);
        out.insert(out.end(), chunk, chunk + in.gcount());
    }
    return out;
}

}  // namespace

Bytes read_file(const std::filesystem::path& path) { return read_whole<Bytes>(path); }

std::string read_text(const std::filesystem::path& path) { return read_whole<std::string>(path); }

}  // namespace pel_test
