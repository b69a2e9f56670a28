#include "platform/way_out.h"

#include "platform/remove.h"
#include "platform/trash.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace pel_platform {
namespace {

// Enough for a Trash holding many files of one name; past it the Trash is not taking names.
constexpr int kTrashNameTries = 10000;

}  // namespace

WayOut::~WayOut() {
    if (state_ == WayState::Aside || state_ == WayState::InTrash) (void)put_back();
}

void WayOut::done(WayState to) {
    state_ = to;
    journal_.done(entry_);
}

const FolderHandle& WayOut::holder() const { return in_trash_ && trash_ ? trash_->files() : folder_; }

const std::string& WayOut::held_name() const {
    if (in_trash_) return trash_name_;
    if (state_ == WayState::Aside || state_ == WayState::LeftAside) return entry_.aside;
    return entry_.name;
}

bool WayOut::gone_from(const FolderHandle& holder, const std::string& name) const {
    const auto st = holder.stat_entry(name, false);
    return !st && st.error() == ENOENT;
}

bool WayOut::numbers_kept() const {
    return entry_.volume && entry_.volume->stable && !entry_.volume->type.starts_with("fuse");
}

Expected<void, int> WayOut::move_aside() {
    if (state_ != WayState::InPlace) return unexpected(EINVAL);
    const auto moved = folder_.move_to_own_name(entry_.name, folder_, entry_.aside);
    if (moved) {
        state_ = WayState::Aside;
        return {};
    }
    if (gone_from(folder_, entry_.aside))
        done(WayState::InPlace);
    else
        state_ = WayState::Aside;
    return moved;
}

Expected<void, TrashStepFailure> WayOut::move_to_trash(const TrashFolder& trash, const std::filesystem::path& own_path) {
    if (state_ != WayState::InPlace) return unexpected(TrashStepFailure{TrashStepFailure::Move, EINVAL});
    trash_ = &trash;
    for (int n = 1; n <= kTrashNameTries; ++n) {
        std::string name = numbered_trash_name(entry_.name, n);
        if (trash.stat_file(name)) continue;
        entry_.trash = std::make_shared<const TrashPlace>(TrashPlace{trash.path().native(), name});
        trash_name_ = std::move(name);
        // The place before the claim: a kill after it leaves an info file the replay finds.
        journal_.trashing(entry_);
        if (auto info = trash.write_info(trash_name_, own_path); !info) {
            if (info.error() == EEXIST) continue;
            done(WayState::InPlace);
            return unexpected(TrashStepFailure{TrashStepFailure::Info, info.error()});
        }
        const auto moved = trash.move_in(folder_, entry_.name, trash_name_);
        // A volume may do the move and answer an error all the same.
        if (moved || (gone_from(folder_, entry_.name) && trash.stat_file(trash_name_))) {
            state_ = WayState::InTrash;
            in_trash_ = true;
            return {};
        }
        trash.drop_info(trash_name_);
        if (moved.error() == EEXIST) continue;
        done(WayState::InPlace);
        return unexpected(TrashStepFailure{TrashStepFailure::Move, moved.error()});
    }
    done(WayState::InPlace);
    return unexpected(TrashStepFailure{TrashStepFailure::Info, EEXIST});
}

Expected<void, int> WayOut::put_back() {
    if (state_ != WayState::Aside && state_ != WayState::InTrash && state_ != WayState::LeftAside)
        return unexpected(EINVAL);
    const FolderHandle& from = holder();
    const std::string name = held_name();
    auto moved = from.move_noreplace(name, folder_, entry_.name);
    if (!moved && moved.error() == EEXIST) {
        // Its own name may hold the file already (a link road cut short by a kill): the other
        // name is a second one of the file, and just goes.
        const auto own = folder_.stat_entry(entry_.name, false);
        const auto here = from.stat_entry(name, false);
        if (own && here && two_names_of_one_file(*own, *here, numbers_kept()) &&
            (from.unlink_entry(name) || gone_from(from, name)))
            moved = FolderHandle::SourceName::Gone;
    }
    if (!moved) {
        if (in_trash_)
            done(WayState::LeftAside);
        else
            state_ = WayState::LeftAside;
        return unexpected(moved.error());
    }
    if (*moved == FolderHandle::SourceName::StillThere) {
        // Back, with a second name left: the journal keeps the entry, and the replay removes it.
        state_ = WayState::Back;
        return {};
    }
    if (in_trash_) trash_->drop_info(trash_name_);
    in_trash_ = false;
    done(WayState::Back);
    return {};
}

Expected<void, int> WayOut::remove() {
    if (state_ != WayState::Aside) return unexpected(EINVAL);
    const auto removed = remove_entry_forced(folder_.calls(), folder_.fd(), entry_.aside.c_str());
    if (removed || gone_from(folder_, entry_.aside)) done(WayState::Removed);
    return removed;
}

void WayOut::keep_in_trash() {
    if (state_ == WayState::InTrash) done(WayState::Trashed);
}

bool matches_recorded(const AsideEntry& entry, const struct stat& st) {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    const AsideFile now = aside_file_of(st);
    if (now.size != entry.file.size || now.mtime_ns != entry.file.mtime_ns) return false;
    return !entry.volume || !entry.volume->stable || now.inode == entry.file.inode;
}

}  // namespace pel_platform
