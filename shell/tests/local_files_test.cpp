/*
 * Tests the shell's pure helpers: it checks Range headers against a file size, request paths
 * decoded into local files, membership of paths listed in a scan's JSON, POSIX locales turned into
 * language tags, and the message a second start sends, round-tripped. Each test checks its own
 * values, and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include "shell/local_files.h"
#include "shell/locale.h"
#include "shell/single_instance.h"

namespace pel_shell {
namespace {

// Renders an answer as text so the table can compare strings: "full", "416", or the inclusive
// first and last byte, so ByteRange{90, 99} gives "90-99".
std::string show(const RangeAnswer& a) {
    if (std::holds_alternative<FullBody>(a)) return "full";
    if (std::holds_alternative<Unsatisfiable>(a)) return "416";
    const auto& r = std::get<ByteRange>(a);
    return std::to_string(r.first) + "-" + std::to_string(r.last);
}

// All sizes are 100 except one. "bytes=-10" asks for the last ten bytes: 100 - 10 = 90, giving
// 90-99. A file of size 0 has no byte to serve, so even "bytes=0-" is unsatisfiable.
TEST(Range, Answers) {
    const struct {
        const char* header;
        uint64_t size;
        const char* answer;
    } cases[] = {
        {"", 100, "full"},
        {"bytes=0-", 100, "0-99"},
        {"bytes=10-19", 100, "10-19"},
        {"bytes=90-500", 100, "90-99"},  // the end is cut to the file
        {"bytes=-10", 100, "90-99"},     // the last ten bytes
        {"bytes=-500", 100, "0-99"},
        {"bytes=100-", 100, "416"},      // starts past the end
        {"bytes=-0", 100, "416"},
        {"bytes=0-", 0, "416"},
        {"bytes=5-2", 100, "full"},      // malformed: ignored
        {"bytes=0-1,5-6", 100, "full"},  // several ranges: the whole file
        {"items=0-1", 100, "full"},
        {"bytes=x-1", 100, "full"},
    };
    // Streaming the header names the failing case in the output.
    for (const auto& c : cases) EXPECT_EQ(show(parse_range(c.header, c.size)), c.answer) << c.header;
}

TEST(LocalFile, RequestPathDecoded) {
    // The prefix is removed and the rest is percent-decoded, so %2F becomes the leading slash and
    // %20 a space. Multibyte escapes decode to their raw bytes.
    EXPECT_EQ(local_file_of("/__asset/%2Fhome%2Fa%20b%2F%C3%A9.jpg", "/__asset/"), "/home/a b/\xC3\xA9.jpg");
    // A literal slash after the prefix is kept as the path's start.
    EXPECT_EQ(local_file_of("/__asset//plain/path", "/__asset/"), "/plain/path");
    // Rejected: an empty rest, a truncated escape, non-hex digits, an encoded NUL, and a path
    // outside the prefix.
    for (const char* bad : {"/__asset/", "/__asset/%2", "/__asset/%zz", "/__asset/a%00b", "/index.html"})
        EXPECT_FALSE(local_file_of(bad, "/__asset/")) << bad;
}

TEST(NamedFiles, PathsAndThumbnailsOfRecordsOnly) {
    NamedFiles named;
    // Both a file's path and a non-empty thumbUrl are named. The folder is not named, and an empty
    // thumbUrl adds nothing.
    named.add_from_json(R"({"groups":[{"id":"g1","files":[{"id":"g1-f0","path":"/p/a.jpg","folder":"/p",
        "thumbUrl":"/cache/t1.jpg"},{"id":"g1-f1","path":"/p/b.jpg","thumbUrl":""}]}],"totalFiles":2})");
    // Input that does not parse must not throw and must leave the earlier entries in place.
    named.add_from_json("not json");
    for (const char* yes : {"/p/a.jpg", "/cache/t1.jpg", "/p/b.jpg"}) EXPECT_TRUE(named.contains(yes)) << yes;
    // Matching is exact on the bytes: a trailing slash or a "./" segment is not normalised away.
    for (const char* no : {"/p", "", "/p/a.jpg/", "/p/./a.jpg"}) EXPECT_FALSE(named.contains(no)) << no;
}

// A name that is not UTF-8: named by its bytes, requested by its bytes.
TEST(NamedFiles, ANameThatIsNotUtf8IsNamedAndRequestedByItsBytes) {
    NamedFiles named;
    // A single group object without "groups" is read too. A lone surrogate escape is expected to
    // name the raw byte 0xFF, while an ordinary escape names its UTF-8 bytes.
    named.add_from_json(R"({"id":"g1","files":[{"path":"/p/x\udcff.jpg","thumbUrl":""},{"path":"/p/x\ufffd.jpg"}]})");
    EXPECT_TRUE(named.contains("/p/x\xff.jpg"));
    EXPECT_TRUE(named.contains("/p/x\xef\xbf\xbd.jpg"));
    // The page's URL of the first: the byte as %FF.
    const auto file = local_file_of("/__asset/%2Fp%2Fx%FF.jpg", "/__asset/");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, "/p/x\xff.jpg");
    // The decoded request and the named entry agree byte for byte.
    EXPECT_TRUE(named.contains(*file));
}

// The codeset and @modifier are dropped and the underscore becomes a hyphen. "PT_br" shows the
// language lowercased and the territory left as given. C, POSIX, empty and language-less locales
// give no tag.
TEST(Locale, TagFromPosixLocale) {
    const struct {
        const char* posix;
        const char* tag;  // null: none
    } cases[] = {
        {"de_AT.UTF-8", "de-AT"}, {"en_US.UTF-8@euro", "en-US"}, {"fr", "fr"}, {"PT_br", "pt-br"},
        {"C", nullptr},           {"POSIX", nullptr},           {"C.UTF-8", nullptr}, {"", nullptr},
        {"_US", nullptr},
    };
    for (const auto& c : cases) {
        auto tag = language_tag_of(c.posix);
        // value_or makes a missing tag print readably instead of failing the comparison opaquely.
        if (c.tag) EXPECT_EQ(tag.value_or("<none>"), c.tag) << c.posix;
        else EXPECT_FALSE(tag) << c.posix;
    }
}

// The round trip must keep an empty argument. The broken messages are an empty one, a leading
// count above the fields present, a last field without its closing NUL, and a non-numeric count.
TEST(SecondStart, MessageRoundTripAndBrokenMessages) {
    const SecondStart start{{"/a b.jpg", "", "--x"}, "/home/u"};
    auto back = decode_second_start(encode_second_start(start));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, start.args);
    EXPECT_EQ(back->cwd, start.cwd);
    for (std::string bad : {std::string(""), std::string("2\0a\0/cwd\0", 9), std::string("1\0a\0/cwd", 8),
                            std::string("x\0/cwd\0", 7)})
        EXPECT_FALSE(decode_second_start(bad));
}

}  // namespace
}  // namespace pel_shell
