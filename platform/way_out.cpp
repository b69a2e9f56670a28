#include "platform/way_out.h"

#include "platform/files.h"
#include "platform/trash.h"

#include <utility>

namespace pel_platform {

WayOut::~WayOut() {
    if (state_ == WayState::Aside) (void)put_back();
}

void WayOut::done(WayState to) {
    state_ = to;
    journal_.done(entry_);
}

bool WayOut::aside_gone() const {
    const auto st = folder_.stat_entry(entry_.aside, false);
    return !st && st.error() == ENOENT;
}

Expected<void, int> WayOut::move_aside() {
    if (state_ != WayState::InPlace) return unexpected(EINVAL);
    const auto moved = folder_.rename_noreplace(entry_.name, entry_.aside);
    if (moved) {
        state_ = WayState::Aside;
        return {};
    }
    if (aside_gone())
        done(WayState::InPlace);
    else
        state_ = WayState::Aside;
    return moved;
}

Expected<void, int> WayOut::put_back() {
    if (state_ != WayState::Aside && state_ != WayState::LeftAside) return unexpected(EINVAL);
    const auto moved = folder_.rename_noreplace(entry_.aside, entry_.name);
    if (moved) {
        done(WayState::Back);
        return {};
    }
    state_ = WayState::LeftAside;
    return moved;
}

Status WayOut::remove(const std::function<Status(const FolderHandle&, std::string_view)>& act) {
    if (state_ != WayState::Aside) return unexpected(files::os_error_text(EINVAL));
    auto removed = act(folder_, entry_.aside);
    if (removed || aside_gone()) done(WayState::Removed);
    return removed;
}

Status WayOut::trash(const TrashFolder& trash, const std::filesystem::path& own_path, const std::function<Status()>& act) {
    if (state_ != WayState::Aside) return unexpected(files::os_error_text(EINVAL));
    journal_.trashing(entry_);
    auto trashed = act();
    if (trashed) {
        done(WayState::InTrash);
        return trashed;
    }
    if (!aside_gone()) {
        (void)trash.remove_info_without_file(entry_.aside, own_path);
        return trashed;
    }
    done(trash.stat_file(entry_.aside) ? WayState::InTrash : WayState::Removed);
    return trashed;
}

bool matches_recorded(const AsideEntry& entry, const struct stat& st) {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    const AsideFile now = aside_file_of(st);
    if (now.size != entry.file.size || now.mtime_ns != entry.file.mtime_ns) return false;
    return !entry.volume || !entry.volume->stable || now.inode == entry.file.inode;
}

}  // namespace pel_platform
