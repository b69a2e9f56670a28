#include "test_support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace pel_test {
namespace {

namespace fs = std::filesystem;

// Gives the owner every right on each folder below `dir` (links not followed), so that a test
// that left a folder read-only does not keep its tree from being removed.
void make_removable(const fs::path& dir) {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) make_removable(it->path());
    }
}

}  // namespace

TempDir::TempDir(std::string_view prefix) : owner_(::getpid()) {
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder " + pattern);
    path_ = name.data();
}

TempDir::~TempDir() {
    if (::getpid() != owner_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (!ec) return;
    make_removable(path_);
    fs::remove_all(path_, ec);
}

}  // namespace pel_test
