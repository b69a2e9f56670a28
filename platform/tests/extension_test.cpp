#include "platform/extension.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pel_platform {
namespace {

using Ext = std::optional<std::string>;
const Ext none = std::nullopt;

Ext of(std::string_view name, DotFiles dot_files) {
    const auto e = file_extension(name, dot_files);
    return e ? Ext(std::string(*e)) : none;
}

TEST(FileExtension, BytesAfterTheLastDotUnderBothDotFileRules) {
    struct Case {
        std::string name;
        Ext hidden;   // DotFiles::NoExtension
        Ext counted;  // DotFiles::HaveExtension
    };
    const Case cases[] = {
        {"a.JPG", "JPG", "JPG"},                          // case kept; lower_extension lowers
        {"archive.tar.gz", "gz", "gz"},                   // only the last dot counts
        {"a.", "", ""},                                   // a trailing dot: the empty extension
        {"a..", "", ""},
        {"noext", none, none},
        {"", none, none},
        {".heic", none, "heic"},                          // a dot file
        {".", none, ""},
        {"..", none, ""},
        {"...", "", ""},
        {"..x", "x", "x"},
        {".a.b", "b", "b"},
        {"caf\xE9.jpg", "jpg", "jpg"},                    // the name need not be UTF-8
        {"x.d\xFFg", "d\xFFg", "d\xFFg"},                 // nor the extension: bytes as they are
        {"x.\xC3\x84", "\xC3\x84", "\xC3\x84"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(of(c.name, DotFiles::NoExtension), c.hidden) << c.name;
        EXPECT_EQ(of(c.name, DotFiles::HaveExtension), c.counted) << c.name;
    }
}

TEST(FileExtension, OfAPathIsTheLastComponentsInAsciiLowerCase) {
    struct Case {
        const char* path;
        Ext extension;
    };
    const Case cases[] = {
        {"/p/photo.JPG", "jpg"},
        {"/p/Photo.TaR.Gz", "gz"},
        {"/p/x.\xC3\x84Q", "\xC3\x84q"},    // only ASCII letters change
        {"/p/x.D\xFFG", "d\xFFg"},
        {"/p/a.", ""},
        {"/p/.heic", none},
        {"/p/..", none},
        {"/p/.", none},
        {"/p.d/photo", none},                // a dot in a folder's name is no extension
        {"/p/album.d/", none},               // nor is a folder's own, given with its separator
        {"/p/album.d/x.png", "png"},
        {"photo.heic.jpg", "jpg"},
        {"/", none},
        {"", none},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_extension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace pel_platform
