// Byte buffers for fixtures built byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pel_test {

using Bytes = std::vector<uint8_t>;

// Appends by memcpy: g++ 12 warns falsely about vector::insert of small vectors at -O3.
inline void append(Bytes& out, const Bytes& more) {
    const size_t at = out.size();
    out.resize(at + more.size());
    if (!more.empty()) std::memcpy(out.data() + at, more.data(), more.size());
}

inline void put_be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

inline void put_le32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

}  // namespace pel_test
