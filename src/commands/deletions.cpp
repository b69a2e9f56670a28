#include "src/commands/deletions.h"

#include <algorithm>
#include <atomic>

#include "platform/utf8.h"
#include "src/commands/delete_marked.h"
#include "src/commands/json_writer.h"

namespace pel_app_lib {

void LeftAsideFiles::add(LeftAsideFile file) {
    const std::lock_guard lock(mutex_);
    if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(std::move(file));
}

void LeftAsideFiles::remove(const std::filesystem::path& folder, const std::string& aside) {
    const std::lock_guard lock(mutex_);
    std::erase_if(files_, [&](const LeftAsideFile& f) { return f.folder == folder && f.aside == aside; });
}

std::vector<LeftAsideFile> LeftAsideFiles::list() const {
    const std::lock_guard lock(mutex_);
    return files_;
}

void serialize_left_aside(const std::vector<LeftAsideFile>& files, std::string& out) {
    out.push_back('[');
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"folder\":";
        append_json_string(pel_platform::utf8_lossy(files[i].folder.native()), out);
        out += ",\"name\":";
        append_json_string(pel_platform::utf8_lossy(files[i].name), out);
        out += ",\"aside\":";
        append_json_string(pel_platform::utf8_lossy(files[i].aside), out);
        out.push_back('}');
    }
    out.push_back(']');
}

// Placeholder until the jobs' shared state moves here.
struct Deletions::State {
    std::atomic<bool> closing{false};
};

Deletions::Deletions() : state_(std::make_unique<State>()) {}
Deletions::~Deletions() = default;

void Deletions::close(std::chrono::milliseconds bound) {
    state_->closing.store(true);
    close_deletes(bound);
}

bool Deletions::closing() const { return state_->closing.load(); }

}  // namespace pel_app_lib
