#include "src/engine/mod.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "src/engine/emission.h"

namespace pel_app_lib {

PhotoRecord analysed_file_record(const AnalyzedPhoto& photo) {
    const vh_photo_core::PhotoCandidate& c = photo.candidate;
    PhotoRecord r;
    // The bytes of the name, which the wire carries as they are: a display text could name
    // another file, or none.
    r.path = photo.photo_path.native();
    r.name = photo.photo_path.filename().native();
    r.folder = photo.photo_path.parent_path().native();
    r.size = photo.file_size;
    r.mtime = photo.mtime_ms;
    r.width = c.width;
    r.height = c.height;
    r.dpi = c.dpi;
    r.bit_depth = c.bits_per_pixel;
    r.orientation = c.orientation;
    r.blur_score = c.blur_score;
    r.is_best = false;
    r.marked = false;
    r.thumb_url = photo.thumbnail_path.native();
    r.exif = c.exif;
    r.seen = photo.stat;
    return r;
}

PhotoRecord photo_record(const AnalyzedPhoto& photo, uint64_t group_number, size_t position, bool is_best) {
    PhotoRecord r = analysed_file_record(photo);
    r.id = fmt::format("g{}-f{}", group_number, position);
    r.is_best = is_best;
    r.marked = !is_best && !photo.decode_failed;
    return r;
}

void emit_group(GroupSink& sink, std::vector<std::filesystem::path> paths) {
    // One group through the same steps as a scan's stream of groups.
    GroupEmitter emitter(sink);
    emitter.push(std::move(paths));
    emitter.flush();
}

ScanResult scan_result_of(std::vector<PhotoGroup> groups) {
    ScanResult result;
    for (const PhotoGroup& group : groups) {
        if (!group.files.empty()) result.total_duplicates += group.files.size() - 1;
        for (const PhotoRecord& file : group.files)
            if (file.marked) result.space_to_save_bytes += file.size;
    }
    result.groups = std::move(groups);
    return result;
}

}  // namespace pel_app_lib
