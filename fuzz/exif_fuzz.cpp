// The EXIF reader over arbitrary bytes: container detection, each container's block finder,
// the TIFF directory parser and the display texts of whatever fields come out.
#include "imaging/exif.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void touch(const pel_platform::Expected<pel_imaging::exif::ExifData>& data) {
    if (!data) return;
    for (const auto& field : data->fields) {
        (void)pel_imaging::exif::display_text(field);
        (void)field.number(0);
        (void)field.strings();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pel_imaging::exif;
    std::span<const uint8_t> bytes(data, size);
    MemorySource source(bytes);
    touch(read_exif(source));
    touch(parse_tiff(bytes));
    // Each framing finder on the same bytes, whatever the signature says; HEIF only when the
    // signature matches, since libheif has its own fuzzing.
    for (Container c : {Container::Jpeg, Container::Png, Container::WebP}) {
        auto block = find_exif_block(source, c);
        if (block) touch(parse_tiff(std::span<const uint8_t>(*block)));
    }
    return 0;
}
