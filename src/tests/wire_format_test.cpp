/*
 * Tests the command wire format in both directions: reading scan options from JSON into
 * ScanParams, in object form and in positional array form, with exact error texts, and writing
 * records, groups, scan results and progress events as JSON text appended to a string. Helpers
 * build one set of options with no field at its default, both as JSON and as a value, so each
 * reader test edits a fresh copy and compares either the read value or the single error message.
 * Writer tests compare exact output text and then parse it back with nlohmann::json to show it is
 * still valid JSON. Event tests run the emitters against a recording sink and check each event's
 * name and payload.
 */
#include "src/commands/wire_format.h"

#include "platform/utf8.h"
#include "src/commands/arg_errors.h"
#include "src/commands/json_writer.h"
#include "src/tests/engine_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pel_app_lib {
namespace {

using nlohmann::json;

// The keys of ScanParams in declaration order (the order of the array form).
const std::vector<std::string> kParamKeys = {"folders",      "files",         "fileScope",    "comparisonMethod",
                                             "accuracy",     "matchingLevel", "bitmapSize",   "timeInterval",
                                             "gps",          "includeRotated", "includeFlipped"};

// Options with no field at its default, so that a field read from the wrong place shows.
json full_params() {
    // Every key is present and set away from its default. timeInterval exceeds 4294967295, so
    // reading that field as a 32-bit value would fail or lose bits. Folder b has both flags false,
    // so swapped or misread booleans would show.
    return json::parse(R"({
        "folders": [{"path": "/photos/a", "includeSubfolders": true, "enabled": true},
                    {"path": "/photos/b", "includeSubfolders": false, "enabled": false}],
        "files": ["/x/1.jpg", "/x/2.jpg"],
        "fileScope": "photosVideo",
        "comparisonMethod": "similar",
        "accuracy": "custom",
        "matchingLevel": 7,
        "bitmapSize": 32,
        "timeInterval": 12345678901,
        "gps": 3,
        "includeRotated": true,
        "includeFlipped": true
    })");
}

// The value read_scan_params must produce from full_params. Each SourceFolder is initialised as
// path, includeSubfolders, enabled, which is the same element order the array form of a folder
// uses in the mixed case below.
ScanParams full_params_value() {
    ScanParams p;
    p.folders = {{"/photos/a", true, true}, {"/photos/b", false, false}};
    p.files = {"/x/1.jpg", "/x/2.jpg"};
    p.file_scope = FileScope::PhotosVideo;
    p.comparison_method = ComparisonMethod::Similar;
    p.accuracy = Accuracy::Custom;
    p.matching_level = 7;
    p.bitmap_size = 32;
    p.time_interval = 12345678901;
    p.gps = 3;
    p.include_rotated = true;
    p.include_flipped = true;
    return p;
}

// Lays out an object's values in kParamKeys order to give the positional form. at() throws when a
// key is absent, so the object must hold all eleven keys, as full_params and its single-key edits
// do.
json as_array(const json& object) {
    json array = json::array();
    for (const auto& key : kParamKeys) array.push_back(object.at(key));
    return array;
}

// The outcome of a read as one text: "ok" or the reader's message.
std::string outcome(const pel_platform::Expected<ScanParams>& read) { return read ? "ok" : read.error(); }

// Both layouts must give the same value, so a reader that accepts only one layout, or maps a field
// to the wrong position, fails here.
TEST(ScanParamsReader, ReadsEveryFieldFromTheObjectAndTheArrayForm) {
    const auto from_object = read_scan_params(full_params());
    ASSERT_TRUE(from_object) << from_object.error();
    EXPECT_EQ(*from_object, full_params_value());

    const auto from_array = read_scan_params(as_array(full_params()));
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(*from_array, full_params_value());

    // A source folder may come as an array too, mixed with the object form.
    json mixed = full_params();
    // Folder b is replaced by [path, includeSubfolders, enabled] while folder a stays an object.
    // The value must not change, so each folder element is read by its own type and not by the
    // type of the list's first element.
    mixed["folders"][1] = json::parse(R"(["/photos/b", false, false])");
    const auto from_mixed = read_scan_params(mixed);
    ASSERT_TRUE(from_mixed) << from_mixed.error();
    EXPECT_EQ(*from_mixed, full_params_value());
}

// files and fileScope are removed, yet the read succeeds with an empty list and Photos. folders is
// unchanged, so the extra key Folders holding null is neither read as folders nor reported as an
// error.
TEST(ScanParamsReader, OptionalKeysTakeTheirDefaultsAndUnknownKeysAreSkipped) {
    json p = full_params();
    p.erase("files");
    p.erase("fileScope");
    p["unknownKey"] = json::parse(R"({"anything": [1, 2, "not read"]})");
    p["Folders"] = nullptr;  // case counts: not the key `folders`
    const auto read = read_scan_params(p);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->files.empty());
    EXPECT_EQ(read->file_scope, FileScope::Photos);
    EXPECT_EQ(read->folders, full_params_value().folders);
}

// One edit of the full options (a key set to a JSON text, or removed when the text is empty),
// and the reader's answer.
struct ObjectCase {
    // Applied in order to a copy of full_params: a key set to the parsed text, or erased when the
    // text is empty.
    std::vector<std::pair<std::string, std::string>> edits;
    // Either "ok" or the exact error text the reader returns.
    std::string expected;
};

// The expected texts pin the reader's order and ranges. Present values are checked in declaration
// order before any missing key is looked for, so accuracy="low" wins over matchingLevel=-1, and
// gps="3" is reported even though folders is absent. 32-bit fields take 0 to 4294967295:
// 4294967296 and -1 are value errors. Any float, even an integral one such as 1.0 or 1e3, is a
// type error, printed with a trailing .0 (1000.0).
TEST(ScanParamsReader, ObjectFormFieldRulesAndMessages) {
    const std::vector<ObjectCase> cases = {
        // Missing keys: the first required one in declaration order is named.
        {{{"folders", ""}}, "missing field `folders`"},
        {{{"includeFlipped", ""}, {"includeFliped", "true"}}, "missing field `includeFlipped`"},
        {{{"accuracy", ""}, {"gps", ""}}, "missing field `accuracy`"},
        // Values are read in key order before missing keys are looked for.
        {{{"accuracy", R"("low")"}, {"matchingLevel", "-1"}},
         R"(unknown variant "low" for `accuracy`, expected one of "medium", "high", "custom")"},
        {{{"folders", ""}, {"gps", R"("3")"}}, R"(invalid type for `gps`: string "3", expected an integer from 0 to 4294967295)"},
        {{{"bitmapSize", "true"}, {"timeInterval", "-1"}},
         "invalid type for `bitmapSize`: boolean true, expected an integer from 0 to 4294967295"},
        // 32-bit integers.
        {{{"matchingLevel", "0"}}, "ok"},
        {{{"matchingLevel", "4294967295"}}, "ok"},
        {{{"matchingLevel", "4294967296"}},
         "invalid value for `matchingLevel`: integer 4294967296, expected an integer from 0 to 4294967295"},
        {{{"bitmapSize", "-1"}}, "invalid value for `bitmapSize`: integer -1, expected an integer from 0 to 4294967295"},
        {{{"matchingLevel", "1.0"}},
         "invalid type for `matchingLevel`: floating-point number 1.0, expected an integer from 0 to 4294967295"},
        {{{"gps", "1e3"}}, "invalid type for `gps`: floating-point number 1000.0, expected an integer from 0 to 4294967295"},
        {{{"gps", "2.5"}}, "invalid type for `gps`: floating-point number 2.5, expected an integer from 0 to 4294967295"},
        {{{"gps", "null"}}, "invalid type for `gps`: null, expected an integer from 0 to 4294967295"},
        // 64-bit integer.
        {{{"timeInterval", "18446744073709551615"}}, "ok"},
        {{{"timeInterval", "-1"}},
         "invalid value for `timeInterval`: integer -1, expected an integer from 0 to 18446744073709551615"},
        {{{"timeInterval", "-9223372036854775808"}},
         "invalid value for `timeInterval`: integer -9223372036854775808, expected an integer from 0 to "
         "18446744073709551615"},
        // Enumerations: a wire text (case counts) or {"text": null}.
        {{{"fileScope", R"("Photos")"}},
         R"(unknown variant "Photos" for `fileScope`, expected one of "photos", "photosVideo", "all")"},
        {{{"fileScope", R"("all")"}}, "ok"},
        {{{"comparisonMethod", R"({"similar": null})"}}, "ok"},
        {{{"comparisonMethod", R"({"similar": 1})"}},
         R"(invalid type for `comparisonMethod`: integer 1, expected null, since the variant "similar" holds no value)"},
        {{{"comparisonMethod", "{}"}},
         "invalid value for `comparisonMethod`: object with 0 keys, expected an object with exactly one key"},
        {{{"comparisonMethod", R"({"exact": null, "similar": null})"}},
         "invalid value for `comparisonMethod`: object with 2 keys, expected an object with exactly one key"},
        {{{"comparisonMethod", R"({"fuzzy": 1})"}},
         R"(unknown variant "fuzzy" for `comparisonMethod`, expected one of "exact", "similar")"},
        {{{"comparisonMethod", "null"}},
         "invalid type for `comparisonMethod`: null, expected a string or an object with one key"},
        {{{"accuracy", "[\"high\"]"}}, "invalid type for `accuracy`: array, expected a string or an object with one key"},
        // Null never stands for an absent optional key.
        {{{"files", "null"}}, "invalid type for `files`: null, expected an array of strings"},
        {{{"fileScope", "null"}}, "invalid type for `fileScope`: null, expected a string or an object with one key"},
        // Lists and their elements.
        {{{"files", "[]"}}, "ok"},
        {{{"files", R"(["/a", 1])"}}, "invalid type for `files[1]`: integer 1, expected a string"},
        {{{"folders", "{}"}}, "invalid type for `folders`: object, expected an array of source folders"},
        {{{"folders", "[]"}}, "ok"},
        {{{"folders", R"([{"path": "/a", "includeSubfolders": true}])"}}, "missing field `enabled` in `folders[0]`"},
        {{{"folders", R"([{"enabled": true}])"}}, "missing field `path` in `folders[0]`"},
        {{{"folders", R"([["/a", true, true], {"path": 5, "includeSubfolders": 1, "enabled": true}])"}},
         "invalid type for `folders[1].includeSubfolders`: integer 1, expected a boolean"},
        {{{"folders", R"([["/a", true]])"}},
         "invalid length 2 for `folders[0]`, expected struct SourceFolder with 3 elements"},
        {{{"folders", R"([["/a", true, true, true]])"}},
         "invalid length 4 for `folders[0]`, expected fewer elements in array"},
        {{{"folders", R"([["/a", "yes", true]])"}},
         R"(invalid type for `folders[0].includeSubfolders`: string "yes", expected a boolean)"},
        {{{"folders", R"(["/a"])"}}, R"(invalid type for `folders[0]`: string "/a", expected struct SourceFolder)"},
        {{{"folders", R"([{"path": "/a", "includeSubfolders": true, "enabled": false, "extra": 1}])"}}, "ok"},
        // Booleans are the literals only.
        {{{"includeRotated", "1"}}, "invalid type for `includeRotated`: integer 1, expected a boolean"},
        {{{"includeFlipped", R"("true")"}}, R"(invalid type for `includeFlipped`: string "true", expected a boolean)"},
        // A found text is quoted with its escapes.
        {{{"accuracy", R"("lo\"w\n")"}},
         R"(unknown variant "lo\"w\n" for `accuracy`, expected one of "medium", "high", "custom")"},
    };
    // Each case starts from a fresh full_params, so edits never carry over from one case to the
    // next.
    for (const auto& c : cases) {
        json p = full_params();
        std::string label;
        for (const auto& [key, text] : c.edits) {
            // The label lists the edits so that a failing case can be identified in the test
            // output.
            label += key + "=" + (text.empty() ? "<absent>" : text) + " ";
            if (text.empty())
                p.erase(key);
            else
                p[key] = json::parse(text);
        }
        // outcome turns a success and a failure into one string, so a single comparison covers
        // both.
        EXPECT_EQ(outcome(read_scan_params(p)), c.expected) << label;
    }
}

// A complete positional array has eleven elements. An array that is too long is rejected only
// after its elements are read: twelve_bad reports its bad element and not the length of 12.
TEST(ScanParamsReader, ArrayFormLengthsAndOrder) {
    const json full = as_array(full_params());
    // Copies the first n elements of the full positional array.
    auto first = [&](size_t n) {
        json a = json::array();
        for (size_t i = 0; i < n; ++i) a.push_back(full[i]);
        return a;
    };
    struct Case {
        json value;
        std::string expected;
    };
    json twelve = full;
    twelve.push_back(1);
    json twelve_bad = twelve;
    // Index 3 is comparisonMethod in kParamKeys order.
    twelve_bad[3] = "fuzzy";  // a bad element is reported before the length
    // Ten or four elements report their own length. With one to three elements the message always
    // says length 3. For first(1) = [folders], the missing files and fileScope take their
    // defaults, and reading then fails at comparisonMethod, index 3. An empty array reports 0,
    // because folders at index 0 is required.
    const std::vector<Case> cases = {
        {first(11), "ok"},
        {twelve, "invalid length 12, expected fewer elements in array"},
        {twelve_bad, R"(unknown variant "fuzzy" for `comparisonMethod`, expected one of "exact", "similar")"},
        {first(10), "invalid length 10, expected struct ScanParams with 11 elements"},
        {first(4), "invalid length 4, expected struct ScanParams with 11 elements"},
        // `files` and `fileScope` take their defaults, so a short array fails at `comparisonMethod`.
        {first(3), "invalid length 3, expected struct ScanParams with 11 elements"},
        {first(2), "invalid length 3, expected struct ScanParams with 11 elements"},
        {first(1), "invalid length 3, expected struct ScanParams with 11 elements"},
        {json::array(), "invalid length 0, expected struct ScanParams with 11 elements"},
    };
    // Cases are labelled by index, which names a failing case without printing the whole array.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(outcome(read_scan_params(cases[i].value)), cases[i].expected) << "case " << i;
}

// Six bad values go into each of the eleven keys, 66 checks in all. The array is built from the
// edited object, so the two inputs differ only in layout, and any difference in message comes from
// the reader alone.
TEST(ScanParamsReader, ArrayAndObjectFormsAgreeFieldByField) {
    // Each field broken in turn gives the same message in both forms.
    const std::vector<std::string> bad_values = {"null", R"("x")", "-1", "1.5", "{}", "[[1]]"};
    for (const auto& key : kParamKeys) {
        for (const auto& bad : bad_values) {
            json object = full_params();
            object[key] = json::parse(bad);
            const std::string from_object = outcome(read_scan_params(object));
            EXPECT_EQ(outcome(read_scan_params(as_array(object))), from_object) << key << "=" << bad;
        }
    }
}

// A root that is neither an object nor an array fails with one message that names no field. For
// most types only the prefix and suffix are checked, leaving the description of the found value
// open, while the full text for null is pinned below.
TEST(ScanParamsReader, AnyOtherTypeIsRefusedAsAWhole) {
    for (const char* text : {"null", "true", "0", "1.5", R"("params")"}) {
        const auto read = read_scan_params(json::parse(text));
        ASSERT_FALSE(read) << text;
        EXPECT_TRUE(read.error().starts_with("invalid type: ")) << read.error();
        EXPECT_TRUE(read.error().ends_with(", expected struct ScanParams")) << read.error();
    }
    EXPECT_EQ(outcome(read_scan_params(json(nullptr))), "invalid type: null, expected struct ScanParams");
}

// deserialize_scan_params looks up params in the command's args and prefixes every failure with
// the key and the command name. An empty object, a misspelled key and an args array all give the
// same missing-key text. When params exists, the reader's own message follows the colon, including
// the invalid type text for null.
TEST(DeserializeScanParams, WrapsEveryFailureInTheShellsArgumentText) {
    struct Case {
        std::string args;
        std::string command;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"{}", "scan", "invalid args `params` for command `scan`: command scan missing required key params"},
        {R"({"param": {}})", "scan_blurry",
         "invalid args `params` for command `scan_blurry`: command scan_blurry missing required key params"},
        {"[1, 2]", "scan", "invalid args `params` for command `scan`: command scan missing required key params"},
        {R"({"params": null})", "scan", "invalid args `params` for command `scan`: invalid type: null, expected struct ScanParams"},
        {R"({"params": {}})", "scan_blurry", "invalid args `params` for command `scan_blurry`: missing field `folders`"},
    };
    for (const auto& c : cases) {
        const auto read = deserialize_scan_params(json::parse(c.args), c.command);
        ASSERT_FALSE(read) << c.args;
        EXPECT_EQ(read.error(), c.expected);
    }

    // Other keys next to params are ignored.
    json args = {{"params", full_params()}, {"other", "ignored"}};
    const auto read = deserialize_scan_params(args, "scan");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, full_params_value());
}

// The reason text names the command and the key again, and invalid_args_text wraps it in the same
// prefix the scan argument errors use.
TEST(ArgErrors, BytesPayloadReasonNamesCommandAndKey) {
    EXPECT_EQ(invalid_args_text("paths", "delete_marked", bytes_payload_reason("delete_marked", "paths")),
              "invalid args `paths` for command `delete_marked`: command delete_marked expected a value for key "
              "paths but the IPC call used a bytes payload");
}

// Called on their own, the readers have no field name, so their messages carry no "for `...`" part
// except the element index `[1]`. Empty strings are kept as list entries, not dropped.
TEST(ArgumentReaders, FileScopeAndTextList) {
    EXPECT_EQ(*read_file_scope(json("photos")), FileScope::Photos);
    EXPECT_EQ(*read_file_scope(json::parse(R"({"all": null})")), FileScope::All);
    EXPECT_EQ(read_file_scope(json("video")).error(),
              R"(unknown variant "video", expected one of "photos", "photosVideo", "all")");
    EXPECT_EQ(read_file_scope(json(nullptr)).error(), "invalid type: null, expected a string or an object with one key");

    EXPECT_EQ(*read_text_list(json::parse(R"(["/a", "", "/b c"])")), (std::vector<std::string>{"/a", "", "/b c"}));
    EXPECT_EQ(read_text_list(json("/a")).error(), R"(invalid type: string "/a", expected an array of strings)");
    EXPECT_EQ(read_text_list(json::parse(R"(["/a", null])")).error(),
              "invalid type for `[1]`: null, expected a string");

    // wire_text gives the same names the readers accept, such as photosVideo.
    EXPECT_EQ(wire_text(FileScope::PhotosVideo), "photosVideo");
    EXPECT_EQ(wire_text(ComparisonMethod::Exact), "exact");
    EXPECT_EQ(wire_text(Accuracy::High), "high");
}

// --- Writers ---

std::string json_string(std::string_view text) {
    // Wraps the appending writer so that each call compares a fresh string.
    std::string out;
    append_json_string(text, out);
    return out;
}

// The same wrapper for numbers.
std::string json_double(double value) {
    std::string out;
    append_json_double(value, out);
    return out;
}

TEST(JsonWriter, StringEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"plain /path/a.jpg", R"("plain /path/a.jpg")"},
        {"quote\" backslash\\", R"("quote\" backslash\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", R"("a\u2028b\u2029c")"},
        {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""},  // the neighbours stay
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // U+FFFD of a lossy path
    };
    // The parse-back check proves every escape decodes to the original bytes, including the
    // embedded NUL, which is built with an explicit length.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(json_string(text), expected);
        EXPECT_EQ(json::parse(json_string(text)).get<std::string>(), text);
    }
}

// Builds one string holding every scalar value below 0x10000 except surrogates, plus every 97th
// code point above it. It then checks that no raw control byte is written and that parsing returns
// the input.
TEST(JsonWriter, EveryCodePointReadsBack) {
    // Every character of the first planes and a sample of the others, in one text.
    std::string text;
    // Standard UTF-8: one byte below 0x80, two below 0x800, three below 0x10000, otherwise four.
    // For example, 0xE9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
    auto append_utf8 = [&](uint32_t cp) {
        if (cp < 0x80) {
            text.push_back(char(cp));
        } else if (cp < 0x800) {
            text.push_back(char(0xC0 | (cp >> 6)));
            text.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            text.push_back(char(0xE0 | (cp >> 12)));
            text.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            text.push_back(char(0xF0 | (cp >> 18)));
            text.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            text.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(char(0x80 | (cp & 0x3F)));
        }
    };
    // D800 to DFFF are skipped because surrogates are not scalar values and have no UTF-8 form.
    for (uint32_t cp = 0; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) append_utf8(cp);
    // Stepping by 97 keeps the supplementary planes to about 10800 samples out of 1048576 code
    // points.
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 97) append_utf8(cp);
    const std::string written = json_string(text);
    // The cast matters because char may be signed: without it, multibyte bytes of 0x80 and above
    // would compare as negative and fail.
    for (char c : written) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a raw control character";
    EXPECT_EQ(json::parse(written).get<std::string>(), text);
}

// A record's path is the file's bytes; the page's message brings them back unchanged.
TEST(PageJson, APathThatIsNotUtf8RoundTripsAndTheRestStaysStrict) {
    PhotoRecord record;
    record.path = "/p/x\xff.jpg";
    record.name = "x\xff.jpg";
    record.folder = "/p";
    std::string out;
    serialize_photo_records(std::vector<PhotoRecord>{record}, out);
    EXPECT_NE(out.find(R"("path":"/p/x\udcff.jpg")"), std::string::npos) << out;
    EXPECT_TRUE(pel_platform::is_valid_utf8(out));
    // parse_page_json reports failure as a discarded value instead of throwing, as the
    // is_discarded checks rely on.
    const json back = parse_page_json(out);
    ASSERT_FALSE(back.is_discarded()) << out;
    EXPECT_EQ(back[0]["path"].get<std::string>(), record.path);
    EXPECT_EQ(back[0]["name"].get<std::string>(), record.name);

    // The page's message as its JSON.stringify writes it.
    const json message = parse_page_json(R"({"paths":["/p/x\udcff.jpg","/p/x\ufffd.jpg","a\u0000b"],"n":[1]})");
    ASSERT_FALSE(message.is_discarded());
    // The third string is built with an explicit length because a C string would end at the NUL.
    EXPECT_EQ(message["paths"], json({"/p/x\xff.jpg", "/p/x\xef\xbf\xbd.jpg", std::string("a\0b", 3)}));
    EXPECT_EQ(message["n"], json({1}));
    // What the parser refuses alone, it still refuses: other lone surrogates, broken JSON.
    for (const char* bad : {R"(["\ud800"])", R"(["\udc7f"])", R"(["\udcff")", "not json", R"(["\udcff"] x)"})
        EXPECT_TRUE(parse_page_json(bad).is_discarded()) << bad;
    // A message without such bytes reads as the parser reads it.
    EXPECT_EQ(parse_page_json(R"({"a":"\u0000","b":"\ud83d\ude00"})"), json::parse(R"({"a":"\u0000","b":"\ud83d\ude00"})"));
}

// Doubles are written in the shortest text that reads back to the same bits. Negative zero stays
// -0, integral values have no fraction, exponent form carries a sign and at least two digits
// (1e-07, 1e+21), and NaN and both infinities become null.
TEST(JsonWriter, NumbersShortestRoundTripAndNullWhenNotFinite) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(json_double(value), expected) << value;

    // Seed 7 makes the run repeatable. Random bit patterns reach subnormals and extreme exponents
    // that hand-picked cases miss. Non-finite patterns are skipped because they are written as
    // null and cannot read back.
    std::mt19937_64 random(7);
    for (int i = 0; i < 10000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const double back = json::parse(json_double(value)).get<double>();
        // Comparing bytes instead of using == tells -0 from 0, which compare equal as doubles.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << json_double(value);
    }

    // Both integer writers are checked at their extremes. The magnitude of int64 min is one more
    // than int64 max, so it needs its own case.
    std::string ints;
    append_json_uint(std::numeric_limits<uint64_t>::max(), ints);
    ints += ' ';
    append_json_int(std::numeric_limits<int64_t>::min(), ints);
    ints += ' ';
    append_json_int(-1, ints);
    ints += ' ';
    append_json_uint(0, ints);
    EXPECT_EQ(ints, "18446744073709551615 -9223372036854775808 -1 0");
}

// Values chosen to exercise the writer: quotes in path and name need escaping, size is above 32
// bits, mtime is negative and the blur score has a fraction. exif is left unset.
PhotoRecord plain_record() {
    PhotoRecord r;
    r.id = "g1-f0";
    r.path = "/p/a \"b\".jpg";
    r.name = "a \"b\".jpg";
    r.folder = "/p";
    r.size = 4294967296;
    r.mtime = -1500;
    r.width = 4000;
    r.height = 3000;
    r.dpi = 72;
    r.bit_depth = 24;
    r.orientation = "Horizontal (normal)";
    r.blur_score = 812.25;
    r.is_best = true;
    r.marked = false;
    r.thumb_url = "/cache/thumbnails/ab.jpg";
    return r;
}

// The exact output for plain_record without its closing brace, so that tests can append an exif
// member or close the object. Keys come in this fixed order.
constexpr std::string_view kPlainRecordText =
    R"j({"id":"g1-f0","path":"/p/a \"b\".jpg","name":"a \"b\".jpg","folder":"/p","size":4294967296,)j"
    R"j("mtime":-1500,"width":4000,"height":3000,"dpi":72,"bitDepth":24,"orientation":"Horizontal (normal)",)j"
    R"j("blurScore":812.25,"isBest":true,"marked":false,"thumbUrl":"/cache/thumbnails/ab.jpg")j";

// Wrapper that returns the written text of a record list.
std::string records_text(const std::vector<PhotoRecord>& records) {
    std::string out;
    serialize_photo_records(records, out);
    return out;
}

// No summary writes no exif key, an empty summary writes "exif":{}, and each present field adds
// its own key. An empty list writes [].
TEST(RecordWriter, ExactTextWithAndWithoutExif) {
    EXPECT_EQ(records_text({}), "[]");

    PhotoRecord none = plain_record();
    EXPECT_EQ(records_text({none}), "[" + std::string(kPlainRecordText) + "}]");

    PhotoRecord empty = plain_record();
    empty.exif = ExifSummary{};
    EXPECT_EQ(records_text({empty}), "[" + std::string(kPlainRecordText) + R"(,"exif":{}})" + "]");

    PhotoRecord iso_only = plain_record();
    iso_only.exif = ExifSummary{};
    iso_only.exif->iso = 4294967295u;
    EXPECT_EQ(records_text({iso_only}), "[" + std::string(kPlainRecordText) + R"(,"exif":{"iso":4294967295}})" + "]");

    PhotoRecord full = plain_record();
    // Aggregate order: make, model, date, iso, f-number, exposure time, focal length, latitude,
    // longitude. This is also the order the keys are written in.
    full.exif = ExifSummary{"Make", "Model", "2024-05-01T10:20:30", 200, 2.8, "1/250", "50 mm", -33.5, 151.25};
    EXPECT_EQ(records_text({full}),
              "[" + std::string(kPlainRecordText) +
                  R"(,"exif":{"cameraMake":"Make","cameraModel":"Model","dateTaken":"2024-05-01T10:20:30",)"
                  R"("iso":200,"fNumber":2.8,"exposureTime":"1/250","focalLength":"50 mm","gpsLat":-33.5,)"
                  R"("gpsLon":151.25}})" + "]");

    // Keys present only for the values present, still in their order; a float that is not
    // finite is null under its key.
    PhotoRecord some = plain_record();
    // Focal length is set before the model, yet cameraModel is written first, so key order follows
    // the fields and not the order they were set. gps_lon holds NaN: it is present, so its key
    // appears, with null.
    some.exif = ExifSummary{};
    some.exif->focal_length = "35 mm";
    some.exif->camera_model = "M";
    some.exif->gps_lon = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(records_text({some}), "[" + std::string(kPlainRecordText) +
                                        R"(,"exif":{"cameraModel":"M","focalLength":"35 mm","gpsLon":null}})" + "]");

    // Records are joined by a single comma with no spaces.
    EXPECT_EQ(records_text({none, none}),
              "[" + std::string(kPlainRecordText) + "}," + std::string(kPlainRecordText) + "}]");
}

// A default PhotoRecord writes zeros and empty strings. A non-finite blurScore becomes null while
// 0.0 stays the number 0, and the output still parses as an array.
TEST(RecordWriter, BlurScoreNotFiniteIsNullAndZeroIsANumber) {
    const std::vector<std::pair<double, std::string>> cases = {
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {0.0, "0"},
    };
    for (const auto& [score, expected] : cases) {
        PhotoRecord r;  // a failed analysis: zeroed values, empty texts
        r.blur_score = score;
        const std::string text = records_text({r});
        EXPECT_EQ(text, R"([{"id":"","path":"","name":"","folder":"","size":0,"mtime":0,"width":0,"height":0,)"
                        R"("dpi":0,"bitDepth":0,"orientation":"","blurScore":)" +
                            expected + R"(,"isBest":false,"marked":false,"thumbUrl":""}])");
        EXPECT_TRUE(json::parse(text).is_array());
    }
}

// A group writes its id and then exactly the text serialize_photo_records gives for its files. A
// scan result with no groups writes an empty array and zero counts.
TEST(GroupWriter, GroupAndScanResult) {
    PhotoGroup group{"g3", {plain_record(), plain_record()}};
    group.files[1].id = "g3-f1";
    group.files[1].is_best = false;
    group.files[1].marked = true;
    std::string group_text;
    serialize_photo_group(group, group_text);
    std::string files_text;
    serialize_photo_records(group.files, files_text);
    EXPECT_EQ(group_text, R"({"id":"g3","files":)" + files_text + "}");

    std::string empty;
    serialize_scan_result(ScanResult{}, empty);
    EXPECT_EQ(empty, R"({"groups":[],"totalDuplicates":0,"spaceToSaveBytes":0})");

    // Writers append to the string and keep what is already there.
    std::string out = "prefix:";  // the writers append
    // Aggregate order: groups, totalDuplicates, spaceToSaveBytes, the last set to the uint64
    // maximum. The second group is empty, so its files list is written as [].
    serialize_scan_result(ScanResult{{group, PhotoGroup{"g4", {}}}, 1, 18446744073709551615u}, out);
    EXPECT_EQ(out, "prefix:" + std::string(R"({"groups":[)") + group_text +
                       R"(,{"id":"g4","files":[]}],"totalDuplicates":1,"spaceToSaveBytes":18446744073709551615})");

    // The text is JSON that reads back to the same values.
    const json back = json::parse(out.substr(7));
    EXPECT_EQ(back["groups"][0]["files"][1]["marked"], true);
    EXPECT_EQ(back["groups"][0]["files"][0]["path"], "/p/a \"b\".jpg");
    // Read as uint64 because 4294967296 does not fit in 32 bits.
    EXPECT_EQ(back["groups"][0]["files"][0]["size"].get<uint64_t>(), 4294967296u);
    EXPECT_EQ(back["groups"][0]["files"][0]["mtime"].get<int64_t>(), -1500);
}

using pel_app_test::RecordingSink;

// Each emitter sends an event name and a payload of serialized JSON text. The progress total
// reaches the uint64 maximum, and the group payload equals serialize_photo_group's output exactly.
TEST(Events, ProgressAndGroupPayloads) {
    // The sink keeps name and payload pairs in the order they were emitted, which the indexed
    // checks rely on.
    RecordingSink sink;
    emit_scan_progress(sink, scan_phase::hashing, 25, std::numeric_limits<uint64_t>::max());
    emit_scan_progress(sink, scan_phase::collecting, 0, 0);
    PhotoGroup group{"g0", {plain_record()}};
    emit_scan_group(sink, group);

    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].first, "scan-progress");
    EXPECT_EQ(sink.events[0].second, R"({"phase":"hashing","current":25,"total":18446744073709551615})");
    EXPECT_EQ(sink.events[1].second, R"({"phase":"collecting","current":0,"total":0})");
    EXPECT_EQ(sink.events[2].first, "scan-group");
    std::string group_text;
    serialize_photo_group(group, group_text);
    EXPECT_EQ(sink.events[2].second, group_text);

    std::string progress_text;
    // ScanProgress takes the phase text, current and total in that order. The phase text is
    // written as given, here "done".
    serialize_scan_progress(ScanProgress{"done", 3, 3}, progress_text);
    EXPECT_EQ(progress_text, R"({"phase":"done","current":3,"total":3})");
}

}  // namespace
}  // namespace pel_app_lib
