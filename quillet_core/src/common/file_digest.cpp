/*
 * Computes SHA-256 digests of files through the OpenSSL EVP interface. FileDigestMethod fetches
 * the algorithm once and owns it; each FileDigester borrows that pointer, so the method must
 * outlive every digester built from it. A digester keeps one EVP context and one read buffer, both
 * reused across calls to digest_of. Each call reinitialises the context, streams the file piece by
 * piece, then checks the digest length and the total byte count before reporting success.
 */
#include "quillet_core/src/common/file_digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <span>

#include "platform/files.h"

namespace quillet_core {
namespace {

// Size of each read and of the reused buffer. A 200000-byte file needs at least four non-empty
// reads before the zero-length read that ends the loop.
constexpr size_t kReadSize = 65536;

}  // namespace

// Uses the first sizeof(size_t) bytes of the digest as the hash; memcpy avoids a type-punned read.
size_t FileDigestHash::operator()(const FileDigest& digest) const {
    size_t value;
    std::memcpy(&value, digest.data(), sizeof value);  // the digest is already uniform
    return value;
}

struct FileDigestMethod::Fetched {
    // Null when the fetch fails, and digest_of then returns false before reading.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    ~Fetched() { EVP_MD_free(md); }
};

FileDigestMethod::FileDigestMethod() : fetched_(std::make_unique<Fetched>()) {}
FileDigestMethod::~FileDigestMethod() = default;

struct FileDigester::State {
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::unique_ptr<uint8_t[]> buffer;  // made at the first read
    ~State() { EVP_MD_CTX_free(ctx); }
};

FileDigester::FileDigester(const FileDigestMethod& method) : state_(std::make_unique<State>()) {
    // Borrows the fetched pointer without owning it.
    state_->md = method.fetched_->md;
}
FileDigester::~FileDigester() = default;

bool FileDigester::digest_of(const std::filesystem::path& path, uint64_t expected_size, FileDigest& out,
                             const std::function<bool()>& give_up) {
    State& s = *state_;
    auto file = pel_platform::files::ReadableFile::open_regular(path);
    if (!file || s.ctx == nullptr || s.md == nullptr) return false;
    // Reinitialising on every call discards state left by an earlier call, including one that
    // returned early.
    if (EVP_DigestInit_ex2(s.ctx, s.md, nullptr) != 1) return false;
    if (!s.buffer) s.buffer = std::make_unique_for_overwrite<uint8_t[]>(kReadSize);
    uint64_t total = 0;
    for (;;) {
        // Asked before every read, including the first, so a give_up already true reads nothing.
        if (give_up && give_up()) return false;
        auto n = file->read_some(std::span<uint8_t>(s.buffer.get(), kReadSize));
        if (!n) return false;
        if (*n == 0) break;
        total += *n;
        if (EVP_DigestUpdate(s.ctx, s.buffer.get(), *n) != 1) return false;
    }
    unsigned int length = 0;
    // The digest is written into out even when the size check below fails, so callers go by the
    // return value alone.
    if (EVP_DigestFinal_ex(s.ctx, out.data(), &length) != 1 || length != out.size()) return false;
    return total == expected_size;
}

}  // namespace quillet_core
