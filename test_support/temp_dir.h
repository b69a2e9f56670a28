// A temporary folder for one test, or for a whole test process, that removes itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace pel_test {

class TempDir {
public:
    // A new folder with a unique name that starts with `prefix`, in the system's temporary folder
    // ($TMPDIR, else /tmp). Throws std::system_error when it cannot be made.
    explicit TempDir(std::string_view prefix = "pel_test_");
    // Removes the folder with everything in it, read-only folders too. Only the process that made
    // it does: a forked child that exits normally leaves its parent's folder alone.
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    pid_t owner_;
};

}  // namespace pel_test
