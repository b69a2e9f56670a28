/*
 * Tests the core localizer from end to end. The covered areas are message formatting with named
 * arguments in both placeable spellings, plain number output, the embedded table of translation
 * files with its lookup and name iteration, the accepted and rejected input of the Fluent-subset
 * parser, language tag normalisation, and the shared catalogue. The catalogue is built once per
 * process on first use, so the concurrent first-use test only means something when it is the first
 * call in its process. init_core_localizer is driven with substitute file loaders to show that it
 * stops the process when the English fallback cannot load, and otherwise serves whatever the
 * loader returns.
 */
#include "quillet_core/src/localizer_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillet_core {
namespace {

// Runs first in its own process (ctest starts one per test), so the catalogue is created here by
// whichever of the threads gets there first.
TEST(CoreCatalogue, ConcurrentFirstUseFormatsCorrectly) {
    constexpr int kThreads = 16;
    // The latch lets no thread past arrive_and_wait until all sixteen have arrived, so the first
    // calls to format_core_message race each other to build the catalogue.
    std::latch start(kThreads);
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value so each thread writes only its own slot, and results is sized
        // before any thread starts so the vector never reallocates under them.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = format_core_message("core_properly_saved_cache_entries", {{"count", i}});
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Each thread must get its own count back, which shows no thread read a half-built catalogue
    // or another thread's arguments.
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], "Properly saved to file " + std::to_string(i) + " cache entries.");
    }
}

TEST(FormatCoreMessage, PutsArgumentsInBothPlaceableForms) {
    struct Case {
        std::string key;
        MessageArgs args;
        std::string expected;
    };
    // The arguments span C strings, std::string, string_view, size_t, negative ints and doubles,
    // all passed through the same MessageArgs.
    const std::vector<Case> cases = {
        {"core_file_modified_before_epoch", {{"name", "/photos/ü 1.jpg"}},
         "File /photos/ü 1.jpg seems to have been modified before the Unix Epoch"},
        {"core_cannot_open_dir", {{"dir", std::string("/a")}, {"reason", std::string_view("denied")}},
         "Cannot open dir /a, reason denied"},
        {"core_error_removing", {{"file", "/x/y.png"}, {"error", "busy"}},
         "Error while removing \"/x/y.png\": busy"},
        {"core_properly_saved_cache_entries", {{"count", std::size_t{1234567}}},
         "Properly saved to file 1234567 cache entries."},
        {"core_image_too_large", {{"width", 70000}, {"height", -1}, {"max", 0.1}},
         "Image is too large (70000x-1) - more than supported 0.1 pixels"},
        {"core_cannot_set_config_cache_path", {},
         "Cannot set config/cache path - config and cache will not be used."},
        // Arguments nobody asked for are ignored; a missing one shows its placeable.
        {"core_image_open_failed", {{"path", "p"}, {"unused", 1}},
         "Cannot open image file \"p\": {$reason}"},
        {"core_no_such_key", {{"path", "p"}}, "core_no_such_key"},
    };
    // Streaming the key names the failing case in the test output.
    for (const Case& c : cases) {
        EXPECT_EQ(format_core_message(c.key, c.args), c.expected) << c.key;
    }
}

TEST(FormatCoreMessage, WritesNumbersPlainly) {
    struct Case {
        MessageArg arg;
        std::string expected;
    };
    // The int64 minimum is written as -9223372036854775807 - 1 because 9223372036854775808 does
    // not fit in long long. The double and float cases expect the shortest text that reads back
    // the same: 1.0 gives "1", 0.30000000000000004 keeps every digit, and 2.5f prints as "2.5".
    const std::vector<Case> cases = {
        {0, "0"},
        {-42, "-42"},
        {std::uint64_t{18446744073709551615ull}, "18446744073709551615"},
        {std::int64_t{-9223372036854775807ll - 1}, "-9223372036854775808"},
        {1.0, "1"},
        {0.30000000000000004, "0.30000000000000004"},
        {2.5f, "2.5"},
    };
    for (const Case& c : cases) {
        // core_ffmpeg_error is used because its text is just a fixed prefix followed by the one
        // argument.
        EXPECT_EQ(format_core_message("core_ffmpeg_error", {{"error", c.arg}}),
                  "FFmpeg error: " + c.expected);
    }
}

TEST(EmbeddedTranslations, TableHoldsTheTwentyFourLanguagesInByteOrder) {
    const std::vector<std::string> expected = {
        "ar", "bg", "cs", "de", "el", "en", "es-ES", "fa", "fr", "it", "ja", "ko",
        "nl", "no", "pl", "pt-BR", "pt-PT", "ro", "ru", "sv-SE", "tr", "uk", "zh-CN", "zh-TW"};
    const auto table = embedded_translation_table();
    // The size check must pass first, since the loop indexes expected by the table's positions.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].path, expected[i] + "/quillet_core.ftl");
        if (i > 0) {
            // Plain byte comparison puts "pt-BR" before "pt-PT" and "zh-CN" before "zh-TW". The
            // strict less-than also rules out duplicate paths.
            EXPECT_LT(table[i - 1].path, table[i].path);
        }
    }
}

TEST(EmbeddedTranslations, FindsExactPathsOnly) {
    const auto table = embedded_translation_table();
    // Called only with paths that the cases below expect to find, all of which are table entries.
    const auto bytes_of = [&](std::string_view path) {
        return std::find_if(table.begin(), table.end(),
                            [&](const EmbeddedFile& f) { return f.path == path; })
            ->bytes;
    };
    struct Case {
        std::string path;
        std::string found;  // empty: nothing found
    };
    // A backslash is accepted in place of the slash, but otherwise the match is exact. Different
    // case, a missing extension, a leading or trailing slash, an unknown language, a bare "pt" and
    // the empty path all find nothing.
    const std::vector<Case> cases = {
        {"en/quillet_core.ftl", "en/quillet_core.ftl"},
        {"en\\quillet_core.ftl", "en/quillet_core.ftl"},
        {"ar/quillet_core.ftl", "ar/quillet_core.ftl"},
        {"zh-TW\\quillet_core.ftl", "zh-TW/quillet_core.ftl"},
        {"EN/quillet_core.ftl", ""},
        {"en/quillet_core", ""},
        {"en/quillet_core.ftl/", ""},
        {"/en/quillet_core.ftl", ""},
        {"xx/quillet_core.ftl", ""},
        {"pt/quillet_core.ftl", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> files = embedded_translation_file(c.path);
        if (c.found.empty()) {
            EXPECT_TRUE(files.empty()) << c.path;
        } else {
            ASSERT_EQ(files.size(), 1u) << c.path;
            // Borrowed from the table, not copied.
            EXPECT_EQ(files[0].data(), bytes_of(c.found).data()) << c.path;
            EXPECT_EQ(files[0].size(), bytes_of(c.found).size()) << c.path;
        }
    }
}

TEST(EmbeddedTranslations, NameIteratorYieldsTableOrderAndSkipsAhead) {
    const auto table = embedded_translation_table();
    EmbeddedNameIterator all = embedded_translation_names();
    // next yields each path as an owned string in table order, then nullopt once the table is
    // exhausted.
    for (const EmbeddedFile& file : table) EXPECT_EQ(all.next(), std::string(file.path));
    EXPECT_EQ(all.next(), std::nullopt);

    EmbeddedNameIterator skipping = embedded_translation_names();
    // skip(0) moves nothing. After one next, skip(4) passes over table[1] to table[4], so the
    // following next gives table[5] and leaves size minus 6. A skip past the end leaves zero
    // remaining instead of failing.
    skipping.skip(0);
    EXPECT_EQ(skipping.next(), std::string(table[0].path));
    skipping.skip(4);
    EXPECT_EQ(skipping.next(), std::string(table[5].path));
    EXPECT_EQ(skipping.remaining(), table.size() - 6);
    skipping.skip(1000);
    EXPECT_EQ(skipping.remaining(), 0u);
    EXPECT_EQ(skipping.next(), std::nullopt);

    bool fired = false;
    // Right after it is created, the watcher reports nothing and has not run the callback.
    const EmbeddedFilesWatcher watcher = watch_embedded_translation_files([&] { fired = true; });
    EXPECT_FALSE(watcher.has_fired());
    EXPECT_FALSE(fired);
}

using PlaceablesByKey = std::map<std::string, std::set<std::string>>;

// Maps each key to the set of its placeable names, ignoring literal text and placeable order or
// repetition. A key without placeables still gets an empty set, so key presence is compared as
// well.
PlaceablesByKey placeables_of(const FluentResource& resource) {
    PlaceablesByKey out;
    for (const auto& [key, message] : resource) {
        std::set<std::string>& names = out[key];
        for (const FluentSegment& segment : message.segments) {
            if (segment.is_placeable) names.insert(segment.text);
        }
    }
    return out;
}

TEST(EmbeddedTranslations, EveryFileTranslatesTheEnglishKeysWithTheirPlaceables) {
    const std::vector<std::string_view> english_bytes = embedded_translation_file("en/quillet_core.ftl");
    ASSERT_EQ(english_bytes.size(), 1u);
    const auto english = parse_fluent_resource(english_bytes[0]);
    ASSERT_TRUE(english) << english.error();
    // The English reference file holds 98 messages.
    EXPECT_EQ(english->size(), 98u);
    const PlaceablesByKey english_placeables = placeables_of(*english);

    for (const EmbeddedFile& file : embedded_translation_table()) {
        SCOPED_TRACE(std::string(file.path));
        // Every file, English included, begins with the "# Core" comment line.
        EXPECT_TRUE(file.bytes.starts_with("# Core\n"));
        const auto parsed = parse_fluent_resource(file.bytes);
        ASSERT_TRUE(parsed) << parsed.error();
        // English is only parsed, because it is the reference the other files are measured
        // against.
        if (file.path.starts_with("en/")) continue;

        PlaceablesByKey expected = english_placeables;
        // Since the reverse check below rejects keys missing from expected, these two keys must be
        // absent from every translation, and core_image_too_large must be absent from pt-PT.
        expected.erase("core_ffmpeg_unknown_encoder");
        expected.erase("core_ffmpeg_error");
        if (file.path.starts_with("pt-PT/")) expected.erase("core_image_too_large");
        const PlaceablesByKey actual = placeables_of(*parsed);
        // Keys are checked in both directions: each expected key must be present with the same
        // placeable names, and no translation may add keys.
        for (const auto& [key, names] : expected) {
            const auto found = actual.find(key);
            if (found == actual.end()) {
                ADD_FAILURE() << "missing " << key;
            } else {
                EXPECT_EQ(found->second, names) << key;
            }
        }
        for (const auto& [key, names] : actual) {
            EXPECT_TRUE(expected.contains(key)) << "unexpected " << key;
        }
    }
}

TEST(FluentParser, ReadsCommentsBlankLinesAndBothPlaceableForms) {
    // The input mixes two comment kinds, an empty and a whitespace-only line, a CRLF ending, both
    // placeable forms, missing and extra spaces around the equals sign, and a last line without a
    // newline.
    const auto parsed = parse_fluent_resource(
        "# Core\n"
        "## group comment\n"
        "\n"
        "   \n"
        "a = Open {$dir} now\r\n"
        "b=  Open { $dir }, {$why}  \n"
        "c = {$x}{ $y }\n"
        "d-2_x = 50% off: a = b");
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->size(), 4u);
    const MessageArgs args = {{"dir", "D"}, {"why", "W"}, {"x", 1}, {"y", 2}};
    EXPECT_EQ(parsed->at("a").format(args), "Open D now");
    // The two trailing spaces after {$why} are dropped, and the spaces inside { $dir } do not
    // change the name.
    EXPECT_EQ(parsed->at("b").format(args), "Open D, W");
    EXPECT_EQ(parsed->at("c").format(args), "12");
    // Only the first equals sign splits key from value, so later ones and the percent sign stay
    // literal. Keys may hold digits, hyphens and underscores after a leading letter.
    EXPECT_EQ(parsed->at("d-2_x").format(args), "50% off: a = b");
}

TEST(FluentParser, RejectsWhatTheSubsetDoesNotHold) {
    // Only single-line key = text messages with {$name} variables are held. Rejected inputs
    // include a missing separator, an empty key or value, a key starting with a digit or hyphen,
    // empty or malformed placeables, literals, terms, functions, selectors, continuation or
    // attribute lines, duplicate keys and invalid UTF-8.
    const std::vector<std::string> bad = {
        "key text",
        "= text",
        "1key = text",
        "key =",
        "key =   ",
        "key = a {}",
        "key = a {$}",
        "key = a { name }",
        "key = a {$a b}",
        "key = a {$name",
        "key = a } b",
        "key = { \"literal\" }",
        "key = { -term }",
        "key = { NUMBER($n) }",
        "key = { $n ->",
        "key = text\n    continued",
        "key = text\n    .attribute = x",
        "-term = text",
        "a = one\na = two",
        "key = \xff\xfe",
    };
    for (const std::string& source : bad) {
        const auto parsed = parse_fluent_resource(source);
        EXPECT_FALSE(parsed) << source;
        if (!parsed) {
            // Error text names its line, except in the invalid UTF-8 case, whose message is not
            // checked for a line.
            EXPECT_TRUE(parsed.error().starts_with("line ") || source == "key = \xff\xfe")
                << parsed.error();
        }
    }
    const auto duplicate = parse_fluent_resource("# Core\na = one\n\na = two\n");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "line 4: duplicate key a");
}

TEST(LanguageIdentifier, ParsesAndNormalisesSubtags) {
    struct Case {
        std::string text;
        std::string expected;  // empty: rejected
    };
    // Subtags split on a hyphen or underscore. The language subtag is lower-cased, a four-letter
    // script is title-cased, a letter region is upper-cased and a digit region is kept. A
    // seven-letter first subtag, a trailing separator, a one-letter last subtag and a slash are
    // all rejected.
    const std::vector<Case> cases = {
        {"en", "en"},       {"EN", "en"},         {"pt-BR", "pt-BR"}, {"sv_se", "sv-SE"},
        {"zh-hant-tw", "zh-Hant-TW"}, {"es-419", "es-419"}, {"", ""},  {"e", ""},
        {"english", ""},    {"en-", ""},          {"en-US-x", ""},    {"en/US", ""},
    };
    for (const Case& c : cases) {
        const auto id = parse_language_identifier(c.text);
        if (c.expected.empty()) {
            EXPECT_FALSE(id) << c.text;
        } else {
            ASSERT_TRUE(id) << c.text;
            EXPECT_EQ(id->text(), c.expected);
        }
    }
}

TEST(CoreCatalogue, HoldsOnlyTheEnglishFallback) {
    const CoreCatalogue& catalogue = core_catalogue();
    // Every call returns the same object.
    EXPECT_EQ(&catalogue, &core_catalogue());
    EXPECT_EQ(catalogue.domain, "quillet_core");
    EXPECT_EQ(catalogue.fallback_language.text(), "en");
    // Of the 24 embedded languages, only English is loaded.
    ASSERT_EQ(catalogue.loaded_languages.size(), 1u);
    EXPECT_EQ(catalogue.loaded_languages[0].text(), "en");
    ASSERT_EQ(catalogue.messages_by_language.size(), 1u);
    EXPECT_EQ(catalogue.messages_by_language.begin()->second.size(), 98u);
}

// Substitute loaders: one finds nothing, one returns a file whose placeable lacks the dollar sign,
// and one serves a minimal header-less resource for the English path only.
std::vector<std::string_view> no_files(std::string_view) { return {}; }
std::vector<std::string_view> broken_file(std::string_view) { return {"# Core\nkey = { oops }\n"}; }
std::vector<std::string_view> wrong_path(std::string_view path) {
    return path == "en/quillet_core.ftl" ? std::vector<std::string_view>{"k = v\n"}
                                         : std::vector<std::string_view>{};
}

TEST(CoreCatalogueDeathTest, StopsWhenTheFallbackCannotBeLoaded) {
    // Each death check runs in a child process, and the expected text is matched as a regular
    // expression against that child's error output.
    EXPECT_DEATH(init_core_localizer(no_files), "Error while loading fallback language");
    EXPECT_DEATH(init_core_localizer(broken_file), "Error while loading fallback language");
    // The catalogue comes back by value from the loader it was given, apart from the shared one.
    // The "# Core" header is not needed for loading.
    const CoreCatalogue loaded = init_core_localizer(wrong_path);
    EXPECT_EQ(loaded.format("k", {}), "v");
}

}  // namespace
}  // namespace quillet_core
