// Loading one candidate file of the similar-image search into upright pixels for the hasher.
// Every function here is re-entrant and keeps no state between calls; errors are complete,
// formatted texts ready for the search's error list. Files are opened by their path as the walk
// met it (on Linux a name is bytes); its display text only goes into the messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/image.h"
#include "imaging/orientation.h"
#include "platform/expected.h"

namespace quillet_core {

inline constexpr uint64_t kMaxImagePixels = 2'000'000'000;

// Trace-only timing of the RAW road.
struct TimingRecord {
    std::string label;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> checkpoints;
};

// Appends (name, time since the previous checkpoint or the start); a clock that went backwards
// gives zero.
void timing_checkpoint(TimingRecord& record, std::string_view name);

// Adds the closing "Everything" entry and joins the entries as "label - name: duration".
std::string timing_report(TimingRecord& record);

enum class LoadRoad : uint8_t { Raw, Codec };

// The extension is the last component's text after its last dot, lower-cased; dot files and ".."
// have none. Camera RAW extensions are matched on their last three characters.
LoadRoad load_road(std::string_view path);

// The EXIF Orientation value 1..8 of the file, or nothing (no EXIF, no tag, another value, a
// read error, a reader crash).
std::optional<uint32_t> get_rotation_from_exif(const std::filesystem::path& path);

// The transform an EXIF Orientation value asks for; values outside 2..8 leave the image as it is.
using pel_imaging::apply_exif_orientation;

// The zero-size and pixel-limit rules on a decoded size: their message text, or nothing.
std::optional<std::string> check_decoded_size(std::string_view path_text, uint32_t width,
                                              uint32_t height);

inline constexpr uint32_t kBoxShrinkAbove = 1u << 20;
inline constexpr uint32_t kBoxShrinkTo = 1u << 16;

// The image for the hasher. `width` and `height` are always the full upright size of the
// photo; `image` may be a reduced copy of it when the caller allowed that, and a reduced JPEG
// comes as its 8-bit luminance (L8), which is all the hasher reads of it. A side longer than
// kBoxShrinkAbove pixels (a strip of a pixel or so and millions long) comes averaged in boxes
// down to at most kBoxShrinkTo pixels, also as L8, whatever the caller allowed: resampling such
// an axis straight to the grid computes its weights tap by tap, seconds for one image, where the
// boxes cost a pass.
struct HashingImage {
    pel_imaging::Image image;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A JPEG may be decoded at a reduced scale whose sides still reach min_width and min_height
// source pixels; everything else is decoded in full.
struct ReducedDecode {
    uint32_t min_width = 0;
    uint32_t min_height = 0;
};

// The text of a decoder crash on this file, naming the libraries of its road; the loader gives it
// for a crash it catches, and a caller that decodes in another process for one it saw there.
std::string decoder_crash_text(const std::filesystem::path& path);

// Decodes by the RAW road (embedded full-size image preferred, except for ".nef" files, which
// are always developed; a failed embedded image, even one the decoder calls fatal, falls back to
// developing the sensor data) or by the codec road (format by signature, 512 MiB allocation
// limit), both inside a crash guard; checks the size rules and applies the EXIF orientation.
// Only regular files are read, and no open blocks: a FIFO under a photo's name is refused with
// its text instead of hanging the worker.
pel_platform::Expected<pel_imaging::Image> load_image_for_hashing(const std::filesystem::path& path);
// Without `reduced` every file is decoded in full.
pel_platform::Expected<HashingImage> load_image_for_hashing(const std::filesystem::path& path,
                                                            const std::optional<ReducedDecode>& reduced);

}  // namespace quillet_core
