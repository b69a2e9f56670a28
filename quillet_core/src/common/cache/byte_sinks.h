// Where the cache encoders put their bytes: a file being replaced, through a fixed buffer, a
// comparison with a file's content, or memory (tests and tools).
#pragma once

#include "platform/files.h"
#include "quillet_core/src/common/cache/entries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillet_core {

// Streams bytes to a file being replaced, through a fixed buffer. The first write error is kept
// and every later byte dropped, so an encoder writes on and the caller asks once at the end.
class FileSink {
public:
    explicit FileSink(pel_platform::files::FileReplacement& file) : file_(file) {}

    void put(const uint8_t* data, size_t size) {
        while (size > 0 && error_.empty()) {  // an empty hash may come with a null pointer
            const size_t n = std::min(size, cache_buffer_size - used_);
            std::memcpy(buffer_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
            if (used_ == cache_buffer_size) flush();
        }
    }

    void flush() {
        if (error_.empty() && used_ > 0) {
            if (auto written = file_.write({buffer_, used_}); !written) error_ = written.error();
        }
        used_ = 0;
    }

    const std::string& error() const { return error_; }

private:
    pel_platform::files::FileReplacement& file_;
    uint8_t buffer_[cache_buffer_size];
    size_t used_ = 0;
    std::string error_;
};

// Compares the bytes put with the content of an open file, read in pieces as they are needed; it
// never writes. After the last put, `matched` tells whether the file holds exactly those bytes.
class ComparingSink {
public:
    explicit ComparingSink(const pel_platform::files::ReadableFile& file) : file_(file) {}

    void put(const uint8_t* data, size_t size) {
        while (size > 0 && same_) {
            if (pos_ == end_ && !refill()) {
                same_ = false;  // the file is shorter
                return;
            }
            const size_t n = std::min(size, end_ - pos_);
            if (std::memcmp(buffer_ + pos_, data, n) != 0) same_ = false;
            pos_ += n;
            data += n;
            size -= n;
        }
    }

    // True when every byte put matched and the file holds no more.
    bool matched() {
        if (!same_ || pos_ != end_) return false;
        return !refill() && read_error_.empty();
    }

private:
    bool refill() {
        auto n = file_.read_some(buffer_);
        if (!n) read_error_ = std::move(n).error();
        if (!n || *n == 0) return false;
        pos_ = 0;
        end_ = *n;
        return true;
    }

    const pel_platform::files::ReadableFile& file_;
    uint8_t buffer_[cache_buffer_size];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool same_ = true;
    std::string read_error_;
};

class VectorSink {
public:
    void put(const uint8_t* data, size_t size) {
        if (size > 0) bytes.insert(bytes.end(), data, data + size);
    }
    std::vector<uint8_t> bytes;
};

}  // namespace quillet_core
