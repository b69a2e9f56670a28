#include "quillet_core/src/common/path_rules.h"

#include "platform/path_flavour.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace quillet_core {
namespace {

// Items as a caller would build them: the pieces between the stars, every non-empty piece required.
ExcludedItem item(std::string expression) {
    ExcludedItem it{expression, {}, {}};
    size_t start = 0;
    while (true) {
        const size_t star = expression.find('*', start);
        it.parts.push_back(expression.substr(start, star - start));
        if (star == std::string::npos) break;
        start = star + 1;
    }
    for (const auto& p : it.parts) {
        if (!p.empty()) it.required_parts.push_back(p);
    }
    return it;
}

TEST(OrderedSet, KeepsFirstInsertionOrderAndRemovesBySwapping) {
    OrderedSet<std::string> set{"a", "b", "c", "d"};
    EXPECT_FALSE(set.insert("b"));  // already there: stays in place
    EXPECT_EQ(set.values(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(set.swap_remove(std::string_view("b")));
    EXPECT_EQ(set.values(), (std::vector<std::string>{"a", "d", "c"}));
    EXPECT_EQ(set.position(std::string_view("d")), 1u);
    EXPECT_FALSE(set.swap_remove(std::string_view("b")));
    EXPECT_TRUE(set.swap_remove(std::string_view("c")));  // the last one: nothing moves
    EXPECT_EQ(set.values(), (std::vector<std::string>{"a", "d"}));
    EXPECT_TRUE(set.insert("b"));
    EXPECT_EQ(set.values(), (std::vector<std::string>{"a", "d", "b"}));
}

TEST(HasAllowedExtension, FollowsTheAllowedThenTheExcludedSet) {
    const ExtensionFilter none{};
    const ExtensionFilter jpg{{"jpg"}, {}};
    const ExtensionFilter not_png{{}, {"png"}};
    const ExtensionFilter both{{"jpg"}, {"jpg"}};
    struct Case {
        const ExtensionFilter* filter;
        std::string name;
        bool passes;
    };
    const Case cases[] = {
        {&none, "README", true},
        {&none, "bad\xFF", true},  // nothing to test: even an invalid name passes
        {&jpg, "a.JPG", true},
        {&jpg, "a.jpeg", false},
        {&jpg, "a.tar.jpg", true},
        {&jpg, "jpg", false},
        {&jpg, "a.jpg.", false},  // empty extension
        {&jpg, ".jpg", true},
        {&jpg, "\xFF.jpg", true},      // a name is bytes: only the extension must be text
        {&jpg, "caf\xE9.JPG", true},
        {&not_png, "a.\xFF", false},   // an extension that is no text matches nothing
        {&not_png, "a.p\xE9ng", false},
        {&not_png, "a.PNG", false},
        {&not_png, "a.gif", true},
        {&not_png, "a.", true},
        {&not_png, "a", false},
        {&both, "a.jpg", true},  // the excluded set is not consulted
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_allowed_extension(*c.filter, c.name), c.passes) << c.name;
    }
}

TEST(HasAllowedExtension, LowerCasesNonAsciiExtensionsWithTheUnicodeMapping) {
    struct Case {
        std::string allowed;
        std::string name;
    };
    const Case cases[] = {
        {"\xC3\xA4", "x.\xC3\x84"},                  // Ä
        {"\xD0\xB6\xD0\xBF", "x.\xD0\x96\xD0\x9F"},  // Cyrillic ЖП
        {"i\xCC\x87", "x.\xC4\xB0"},                 // İ becomes i with a combining dot
        {"\xCE\xB1\xCF\x82", "x.\xCE\x91\xCE\xA3"},  // ΑΣ: final sigma at the end of the word
        {"\xCF\x83\xCE\xB1", "x.\xCE\xA3\xCE\x91"},  // ΣΑ: ordinary sigma elsewhere
        {"tif", "x.TIF"},                            // ASCII capitals too, locale-independent
        {"mp4", "x.MP4"},
    };
    for (const auto& c : cases) {
        const ExtensionFilter filter{{c.allowed}, {}};
        EXPECT_TRUE(has_allowed_extension(filter, c.name)) << c.name;
    }
}

TEST(WindowsNormalizePathForCompare, FoldsCaseAndSeparatorsExceptForSharesAndDevices) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"c:/Users/Ann/Pics", "C:\\users\\ann\\pics"},
        {"d:/A/B", "D:\\a\\b"},
        {"/Data/X", "\\data\\x"},
        {"A", "a"},
        {"", ""},
        {"Dir/Sub:X", "dir\\sub:x"},                       // no drive: all lower case
        {"C:/\xC3\x84pfel", "C:\\\xC3\x84pfel"},          // non-ASCII letters keep their case
        {"\xC3\x84pfel/X", "\xC3\x84pfel/X"},             // first character takes two bytes
        {"C:/A\xFF", "C:/A\xFF"},                         // not valid text (unpaired surrogate)
        {"\\\\server\\Share\\A", "\\\\server\\Share\\A"},
        {"\\\\?\\C:\\Foo/Bar", "\\\\?\\C:\\Foo/Bar"},
        {"\\\\.\\COM1", "\\\\.\\COM1"},
        {"\\\\?\\UNC\\Server\\Share", "\\\\?\\UNC\\Server\\Share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::normalize_path_for_compare(c.path), c.expected) << c.path;
    }
}

TEST(WindowsPathComparison, ComparesPrefixRootAndNamesComponentByComponent) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"C:\\photos\\raw", "C:\\photos\\raw\\", true},
        {"C:\\photos\\raw", "C:\\\\photos\\\\raw", true},
        {"C:\\photos\\raw", "C:/photos/raw", true},
        {"C:\\photos\\raw", "c:\\photos\\raw", true},  // drive letters compare without case
        {"C:\\photos\\raw", "C:\\Photos\\raw", false},
        {"C:\\photos\\raw", "C:photos\\raw", false},  // no root
        {"C:\\photos\\raw", "\\\\?\\C:\\photos\\raw", false},
        {"\\\\server\\share", "\\\\server\\share\\", true},  // a share has its root implied
        {"\\\\server\\share\\x", "\\\\server\\other\\x", false},
        {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x", false},
        {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},  // "/" separates nothing in verbatim paths
        {"\\\\.\\COM1", "\\\\.\\COM1\\", true},
        {"\\\\server", "\\server", true},  // no share: just a rooted name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(windows::path_starts_with("C:\\a\\b\\c.jpg", "C:\\a\\b"));
    EXPECT_TRUE(windows::path_starts_with("C:\\a\\b", "C:\\a\\b\\"));
    EXPECT_FALSE(windows::path_starts_with("C:\\ab\\c.jpg", "C:\\a"));
    EXPECT_FALSE(windows::path_starts_with("D:\\a\\b", "C:\\a"));
    EXPECT_TRUE(windows::path_starts_with("\\\\server\\share\\a", "\\\\server\\share"));
}

TEST(WindowsIsInExcludedFolder, PutsThePathIntoComparisonFormFirst) {
    const std::vector<std::string> excluded{"C:\\photos\\raw", "\\\\server\\share\\x"};
    struct Case {
        std::string path;
        bool excluded;
    };
    const Case cases[] = {
        {"c:/Photos/RAW/", true},
        {"C:\\photos\\\\raw", true},
        {"C:\\photos", false},
        {"C:\\photos\\raw\\a.jpg", false},  // equality, not containment
        {"\\\\server\\share\\x", true},
        {"\\\\SERVER\\share\\x", false},  // shares keep their case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::is_in_excluded_folder(excluded, c.path), c.excluded) << c.path;
    }
    EXPECT_FALSE(windows::is_in_excluded_folder({}, "C:\\photos\\raw"));
    // Entries are taken as given: one not in comparison form never matches.
    EXPECT_FALSE(windows::is_in_excluded_folder({"C:\\Photos"}, "C:\\Photos"));
}

TEST(PosixPathRules, KeepCaseAndIgnoreRepeatedAndTrailingSlashes) {
    EXPECT_EQ(posix::normalize_path_for_compare("/Data/X"), std::filesystem::path("/Data/X"));
    const std::vector<std::filesystem::path> excluded{"/home/ann/Photos"};
    struct Case {
        std::string path;
        bool excluded;
    };
    const Case cases[] = {
        {"/home/ann/Photos", true},
        {"/home/ann/Photos/", true},
        {"//home//ann/Photos//", true},
        {"/home/ann/photos", false},  // names are case-sensitive
        {"home/ann/Photos", false},   // relative
        {"/home/ann/Photos/a.jpg", false},
        {"/home/ann/Photos2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix::is_in_excluded_folder(excluded, c.path), c.excluded) << c.path;
    }
    EXPECT_FALSE(posix::is_in_excluded_folder({}, "/home/ann/Photos"));
    EXPECT_TRUE(posix::path_starts_with("/home/ann/Photos/a.jpg", "/home/ann/Photos/"));
    EXPECT_TRUE(posix::path_starts_with("/home/ann/Photos", "/home/ann/Photos"));
    EXPECT_TRUE(posix::path_starts_with("/anything", "/"));
    EXPECT_FALSE(posix::path_starts_with("/home/ann/Photos2/a.jpg", "/home/ann/Photos"));
    EXPECT_FALSE(posix::path_starts_with("home/ann", "/home"));
}

TEST(ExcludedItemMatches, AnchorsAndOrdersThePieces) {
    struct Case {
        std::string expression;
        std::string text;
        bool matches;
    };
    const Case cases[] = {
        {"*.tmp", "/a/b.tmp", true},
        {"*.tmp", "/a/b.tmpx", false},
        {"/home/*", "/home/x", true},
        {"/home/*", "/x/home/y", false},  // without a leading star the text must begin there
        {"*/cache/*", "/home/ann/cache/a.jpg", true},
        {"*a*b*", "xxab", true},
        {"*a*b*", "ba", false},    // pieces in order
        {"*a*b*", "bab", true},
        {"*", "anything", true},
        {"*\xC3\xA9*", "/\xEF\xBF\xBD\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excluded_item_matches(item(c.expression), c.text), c.matches)
            << c.expression << " on " << c.text;
    }
    // No parts at all: matches anything; a missing required part: matches nothing.
    EXPECT_TRUE(excluded_item_matches(ExcludedItem{"", {}, {}}, "/x"));
    EXPECT_FALSE(excluded_item_matches(ExcludedItem{"*x*", {"", "x", ""}, {"zzz"}}, "/x"));
    // A first piece that is neither empty nor required and absent: no match, no fault.
    EXPECT_FALSE(excluded_item_matches(ExcludedItem{"q*x", {"q", "x"}, {}}, "/x"));
}

// Each piece after the first is looked for from a start that the mark steps give, not from the
// end of the previous match: pieces may overlap, and the start can run past the end of the text.
TEST(ExcludedItemMatches, FollowsTheCursorAndMarkSteps) {
    struct Case {
        std::string expression;
        std::string text;
        bool matches;
    };
    const Case cases[] = {
        {"ab*b", "ab", true},        // "b" is found inside "ab"
        {"ab*b", "abb", true},
        {"ab*b", "abxb", true},
        {"*ab*ba", "xaba", true},    // "ba" overlaps "ab"
        {"*ab*ba", "xabba", true},
        {"*ab*b", "xab", true},
        {"abc", "abc", true},
        {"abc", "abcabc", true},     // one piece: begins and ends with it
        {"abc", "abcab", false},
        // "a" at 5 puts the start at 1, "b" at 6 puts it at 7, "c" at 7 puts it at 13: past the
        // end of the 8 bytes, where not even the empty last piece is found.
        {"*a*b*c*", "xxxxxabc", false},
        {"*a*b*c*", "abc", true},
        // The start lands inside the two bytes of the e with acute accent; the search goes on
        // from there byte by byte.
        {"*\xC3\xA9*a*", "/\xC3\xA9" "a", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excluded_item_matches(item(c.expression), c.text), c.matches)
            << c.expression << " on " << c.text;
    }
}

TEST(IsExcludedItem, MatchesTheComparisonFormOfEachFlavour) {
    const std::vector<ExcludedItem> items{item("*.tmp"), item("*\\thumbs\\*")};
    EXPECT_TRUE(windows::is_excluded_item(items, "C:/Work/A.TMP"));
    EXPECT_TRUE(windows::is_excluded_item(items, "d:/Pics/Thumbs/x.jpg"));
    EXPECT_FALSE(windows::is_excluded_item(items, "C:/Work/A.TMPX"));
    EXPECT_FALSE(windows::is_excluded_item({}, "C:/Work/A.TMP"));

    const std::vector<ExcludedItem> posix_items{item("*.tmp"), item("*/thumbs/*")};
    EXPECT_TRUE(posix::is_excluded_item(posix_items, "/work/a.tmp"));
    EXPECT_FALSE(posix::is_excluded_item(posix_items, "/work/A.TMP"));  // case kept on Linux
    EXPECT_TRUE(posix::is_excluded_item(posix_items, "/pics/thumbs/x.jpg"));
    EXPECT_TRUE(posix::is_excluded_item(posix_items, "/pics/\xFF/a.tmp"));  // read as text
    EXPECT_FALSE(posix::is_excluded_item({}, "/work/a.tmp"));
}

TEST(FileModifiedDate, GivesWholeSecondsOrZeroWithAWarning) {
    const std::string warning = "File /p/a.jpg seems to have been modified before the Unix Epoch";
    struct Case {
        int64_t filetime;
        uint64_t seconds;
        bool warns;
    };
    const Case cases[] = {
        {unix_epoch_filetime, 0, false},
        {unix_epoch_filetime - 1, 0, true},
        {unix_epoch_filetime + 15'000'000, 1, false},
        {unix_epoch_filetime + 9'999'999, 0, false},
        {unix_epoch_filetime + 17'000'000'000'000'000, 1'700'000'000, false},
        {0, 0, true},
        {INT64_MIN, 0, true},
        {windows::filetime_from_halves(0xFFFFFFFFu, 0xFFFFFFFFu), 0, true},  // top bit set
        {windows::filetime_from_halves(0xD53E8000u, 0x019DB1DEu), 0, false},  // the epoch
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings{"earlier"};
        EXPECT_EQ(file_modified_date(c.filetime, "/p/a.jpg", warnings), c.seconds) << c.filetime;
        const auto expected = c.warns ? std::vector<std::string>{"earlier", warning}
                                      : std::vector<std::string>{"earlier"};
        EXPECT_EQ(warnings, expected) << c.filetime;
    }
}

TEST(FileModifiedDate, NamesThePathByItsDisplayText) {
    std::vector<std::string> warnings;
    file_modified_date(unix_epoch_filetime - 1, "/p/\xFF.jpg", warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "File /p/\xEF\xBF\xBD.jpg seems to have been modified before the Unix Epoch");
}

TEST(PosixFileModifiedDate, ConvertsTheStatTime) {
    struct Case {
        struct timespec time;
        uint64_t seconds;
        bool warns;
    };
    const Case cases[] = {
        {{0, 0}, 0, false},
        {{1, 500'000'000}, 1, false},
        {{1'700'000'000, 999'999'999}, 1'700'000'000, false},
        {{-1, 999'999'999}, 0, true},  // 100 ns before the epoch
        {{-86400, 0}, 0, true},
        {{INT64_MAX, 0}, 0, true},  // beyond any FILETIME: wraps to a value with the top bit set
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(posix::file_modified_date(c.time, "/p/a.jpg", warnings), c.seconds) << c.time.tv_sec;
        EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.time.tv_sec;
    }
}

TEST(HostFlavour, IsPosixOnLinux) {
    static_assert(pel_platform::host_path_flavour == pel_platform::PathFlavour::posix);
    EXPECT_EQ(normalize_path_for_compare("/Data/X"), std::filesystem::path("/Data/X"));
    EXPECT_TRUE(is_in_excluded_folder({"/a/b"}, "/a//b/"));
    EXPECT_TRUE(path_starts_with_for_compare("/a/b/c", "/a/b"));
    EXPECT_TRUE(paths_equal_for_compare("/a/b/", "/a/b"));
    EXPECT_TRUE(is_excluded_item({item("*.tmp")}, "/a/b.tmp"));
}

}  // namespace
}  // namespace quillet_core
