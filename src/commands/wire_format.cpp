/*
 * Turns page JSON into the program's scan parameters, and program results into JSON text for the
 * page. Parsing first tries the text as given; if that fails, it parses a marked form of the text
 * and then undoes the marks in every string and key. Reading is driven by field and variant
 * tables. A struct may come as an object keyed by name or as an array in field order. An
 * enumeration may come as its text or as a one-key object holding null. Each failure carries a
 * Where chain that turns into a path such as `folders[0].path` only when a message is built. The
 * writers append JSON text by hand into a caller's string, and the emit functions hand that text
 * to an EventSink.
 */
#include "src/commands/wire_format.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <utility>

#include "platform/json_text.h"
#include "src/commands/arg_errors.h"
#include "src/commands/json_writer.h"

namespace pel_app_lib {

namespace {

// The strings and keys of a value parsed from a marked text, their marks undone.
void unmark_strings(nlohmann::json& value) {
    // Only a string holding a NUL byte is passed to marked_bytes_text; every other string is left
    // as parsed.
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.find('\0') != std::string::npos) text = pel_platform::marked_bytes_text(text);
    } else if (value.is_array()) {
        for (auto& element : value) unmark_strings(element);
    } else if (value.is_object()) {
        // The object is rebuilt rather than edited, because a key cannot be renamed in place; keys
        // without a NUL keep their text.
        nlohmann::json unmarked = nlohmann::json::object();
        for (auto& [key, element] : value.items()) {
            unmark_strings(element);
            unmarked[key.find('\0') == std::string::npos ? key : pel_platform::marked_bytes_text(key)] =
                std::move(element);
        }
        // Replacing the whole object at once means every key and element is unmarked before the
        // object is seen again.
        value = std::move(unmarked);
    }
}

}  // namespace

nlohmann::json parse_page_json(std::string_view text) {
    // With exceptions turned off, a parse error yields a discarded value instead of throwing, so
    // failure is tested with is_discarded.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) return value;
    const auto marked = pel_platform::mark_escaped_bytes(text);
    // When mark_escaped_bytes gives nothing, the first, discarded result is returned, and the
    // caller sees the failed parse.
    if (!marked) return value;
    value = nlohmann::json::parse(*marked, nullptr, false);
    // Marks are undone only in a value that parsed; a second failure is returned discarded, as is.
    if (!value.is_discarded()) unmark_strings(value);
    return value;
}
namespace {

using nlohmann::json;
using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

// ---------------------------------------------------------------------------------------------
// Where a value sits inside the value being read, kept as a chain on the stack so that a read
// that succeeds never builds a text; the text is made only for a message. The root (the value
// the read started from) is a null pointer.

struct Where {
    // The enclosing step, or null at the root; each Where lives on the stack frame of the read
    // that made it.
    const Where* parent = nullptr;
    // key and index are alternatives: a non-empty key names an object field, otherwise index names
    // an array element.
    std::string_view key;  // empty for an array element
    size_t index = 0;
};

void append_where(const Where* at, std::string& out) {
    if (at == nullptr) return;
    // The parent is written first, so the text runs from the root down.
    append_where(at->parent, out);
    if (!at->key.empty()) {
        // A dot goes before every key except one at the root. For example, folders, then [0], then
        // path gives folders[0].path, and an element at the root gives [2].
        if (at->parent != nullptr) out.push_back('.');
        out += at->key;
    } else {
        out.push_back('[');
        append_json_uint(at->index, out);
        out.push_back(']');
    }
}

// " for `folders[0].path`" or nothing at the root.
void append_location(std::string_view preposition, const Where* at, std::string& out) {
    // At the root there is no path to name, so the message stays bare.
    if (at == nullptr) return;
    out.push_back(' ');
    out += preposition;
    out += " `";
    append_where(at, out);
    out.push_back('`');
}

// What a message says was found: the JSON type and, for scalars, the value.
void append_found(const json& value, std::string& out) {
    // Scalars show their value, so a message can tell true from 1, or "5" from 5; containers show
    // only their kind.
    switch (value.type()) {
        case json::value_t::null: out += "null"; return;
        case json::value_t::boolean:
            out += "boolean ";
            append_json_bool(*value.get_ptr<const json::boolean_t*>(), out);
            return;
        case json::value_t::number_integer:
            out += "integer ";
            append_json_int(*value.get_ptr<const json::number_integer_t*>(), out);
            return;
        case json::value_t::number_unsigned:
            out += "integer ";
            append_json_uint(*value.get_ptr<const json::number_unsigned_t*>(), out);
            return;
        case json::value_t::number_float: {
            out += "floating-point number ";
            char buffer[32];
            // std::to_chars writes the shortest text that reads back as the same double; 32 bytes
            // hold any such text.
            const auto end =
                std::to_chars(buffer, buffer + sizeof buffer, *value.get_ptr<const json::number_float_t*>()).ptr;
            const std::string_view text(buffer, size_t(end - buffer));
            out += text;
            // "1.0" stays recognisable as a number that is not an integer.
            if (text.find_first_of(".eEni") == std::string_view::npos) out += ".0";
            return;
        }
        case json::value_t::string:
            out += "string ";
            append_json_string(*value.get_ptr<const json::string_t*>(), out);
            return;
        case json::value_t::array: out += "array"; return;
        case json::value_t::object: out += "object"; return;
        case json::value_t::binary: out += "binary data"; return;
        case json::value_t::discarded: out += "discarded value"; return;
    }
    // Reached only for a type the switch does not list.
    out += "value";
}

// The reader's five messages.

std::string missing_field(std::string_view field, const Where* in) {
    std::string m = "missing field `";
    m += field;
    m.push_back('`');
    // "in" names the object that lacks the field, for example: missing field `path` in
    // `folders[0]`.
    append_location("in", in, m);
    return m;
}

std::string invalid_type(const json& found, std::string_view expected, const Where* at) {
    std::string m = "invalid type";
    // For example, a string at gps gives: invalid type for `gps`: string "x", expected an integer
    // from 0 to 4294967295.
    append_location("for", at, m);
    m += ": ";
    append_found(found, m);
    m += ", expected ";
    m += expected;
    return m;
}

std::string invalid_value(const json& found, std::string_view expected, const Where* at) {
    std::string m = "invalid value";
    append_location("for", at, m);
    m += ": ";
    // An object is described by its key count. read_enum uses this when an enumeration object has
    // other than one key, for example: object with 2 keys.
    if (found.is_object()) {
        m += "object with ";
        append_json_uint(found.size(), m);
        m += found.size() == 1 ? " key" : " keys";
    } else {
        append_found(found, m);
    }
    m += ", expected ";
    m += expected;
    return m;
}

std::string invalid_length(size_t length, std::string_view expected, const Where* at) {
    std::string m = "invalid length ";
    // For structs, length is the number of elements the array holds at the first required field it
    // does not reach.
    append_json_uint(length, m);
    append_location("for", at, m);
    m += ", expected ";
    m += expected;
    return m;
}

// One wire text and the enumerator it stands for; a table of these serves both reading and
// writing.
template <class E>
struct Variant {
    std::string_view text;
    E value;
};

template <class E, size_t N>
std::string unknown_variant(std::string_view found, const std::array<Variant<E>, N>& variants,
                            const Where* at) {
    std::string m = "unknown variant ";
    append_json_string(found, m);
    append_location("for", at, m);
    m += ", expected one of ";
    // All accepted texts are listed in table order, each quoted as JSON.
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) m += ", ";
        append_json_string(variants[i].text, m);
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Field readers.

constexpr std::array<Variant<FileScope>, 3> kFileScopes{{
    {"photos", FileScope::Photos},
    {"photosVideo", FileScope::PhotosVideo},
    {"all", FileScope::All},
}};
// The order of each table is the order its texts appear in unknown-variant messages.
constexpr std::array<Variant<ComparisonMethod>, 2> kComparisonMethods{{
    {"exact", ComparisonMethod::Exact},
    {"similar", ComparisonMethod::Similar},
}};
constexpr std::array<Variant<Accuracy>, 3> kAccuracies{{
    {"medium", Accuracy::Medium},
    {"high", Accuracy::High},
    {"custom", Accuracy::Custom},
}};

template <class E, size_t N>
const E* find_variant(const std::array<Variant<E>, N>& variants, std::string_view text) {
    // A linear search where the first match wins; the pointer refers into the static table, so it
    // stays valid.
    for (const auto& v : variants)
        if (v.text == text) return &v.value;
    return nullptr;
}

template <class E, size_t N>
std::string_view variant_text(const std::array<Variant<E>, N>& variants, E value) {
    // A value missing from the table gives empty text.
    for (const auto& v : variants)
        if (v.value == value) return v.text;
    return {};
}

// An enumeration: its wire text, or {"text": null}.
template <class E, size_t N>
Expected<E> read_enum(const json& value, const std::array<Variant<E>, N>& variants, const Where* at) {
    if (const auto* text = value.get_ptr<const json::string_t*>()) {
        // The string form: "exact" reads as ComparisonMethod::Exact.
        if (const E* found = find_variant(variants, *text)) return *found;
        return unexpected(unknown_variant(*text, variants, at));
    }
    if (value.is_object()) {
        // The object form: {"exact": null} reads like "exact". Zero keys or several keys are an
        // invalid value.
        if (value.size() != 1) return unexpected(invalid_value(value, "an object with exactly one key", at));
        const auto& [key, inner] = *value.get_ptr<const json::object_t*>()->begin();
        const E* found = find_variant(variants, key);
        if (found == nullptr) return unexpected(unknown_variant(key, variants, at));
        // A variant with a value, such as {"similar": 3}, is refused because none of these
        // enumerators holds data.
        if (!inner.is_null()) {
            std::string expected = "null, since the variant ";
            append_json_string(key, expected);
            expected += " holds no value";
            return unexpected(invalid_type(inner, expected, at));
        }
        return *found;
    }
    return unexpected(invalid_type(value, "a string or an object with one key", at));
}

// These texts appear after "expected" in messages for integers out of range or of the wrong type.
constexpr std::string_view kU32Expectation = "an integer from 0 to 4294967295";
constexpr std::string_view kU64Expectation = "an integer from 0 to 18446744073709551615";

// A JSON integer from 0 to `max`. The parser keeps a non-negative integer unsigned, but a value
// built in code may hold one as signed, so both are read.
Expected<uint64_t> read_unsigned(const json& value, uint64_t max, std::string_view expected, const Where* at) {
    if (const auto* u = value.get_ptr<const json::number_unsigned_t*>()) {
        // The parser stores non-negative integers as unsigned, so text from the page normally
        // takes this branch.
        if (*u <= max) return uint64_t{*u};
        return unexpected(invalid_value(value, expected, at));
    }
    if (const auto* i = value.get_ptr<const json::number_integer_t*>()) {
        // A negative signed value fails the range test, so -1 becomes an invalid value rather than
        // wrapping to a large number.
        if (*i >= 0 && uint64_t(*i) <= max) return uint64_t(*i);
        return unexpected(invalid_value(value, expected, at));
    }
    // Floating-point numbers, even 3.0, are neither kind of integer and are refused as the wrong
    // type.
    return unexpected(invalid_type(value, expected, at));
}

Status read_u32(const json& value, const Where* at, uint32_t& out) {
    auto n = read_unsigned(value, std::numeric_limits<uint32_t>::max(), kU32Expectation, at);
    if (!n) return unexpected(std::move(n).error());
    // The narrowing cannot lose bits because read_unsigned has already held the value to the
    // uint32_t maximum.
    out = uint32_t(*n);
    return {};
}

Status read_u64(const json& value, const Where* at, uint64_t& out) {
    auto n = read_unsigned(value, std::numeric_limits<uint64_t>::max(), kU64Expectation, at);
    if (!n) return unexpected(std::move(n).error());
    out = *n;
    return {};
}

Status read_bool(const json& value, const Where* at, bool& out) {
    const auto* b = value.get_ptr<const json::boolean_t*>();
    // No coercion: 0, 1 and "true" are all refused.
    if (b == nullptr) return unexpected(invalid_type(value, "a boolean", at));
    out = *b;
    return {};
}

Status read_string(const json& value, const Where* at, std::string& out) {
    const auto* s = value.get_ptr<const json::string_t*>();
    if (s == nullptr) return unexpected(invalid_type(value, "a string", at));
    // The text is copied, so the result does not depend on the json value living on.
    out = *s;
    return {};
}

template <class E, size_t N>
Status read_enum_into(const json& value, const std::array<Variant<E>, N>& variants, const Where* at, E& out) {
    auto e = read_enum(value, variants, at);
    if (!e) return unexpected(std::move(e).error());
    out = *e;
    return {};
}

// A JSON array whose elements are each read by `read_element`; the first bad element ends it.
template <class T, class ReadElement>
Status read_array(const json& value, std::string_view expected, const Where* at, std::vector<T>& out,
                  ReadElement read_element) {
    const auto* array = value.get_ptr<const json::array_t*>();
    if (array == nullptr) return unexpected(invalid_type(value, expected, at));
    // Elements are read into a fresh vector, so out is left untouched when any element fails; T
    // must be default-constructible.
    std::vector<T> items(array->size());
    for (size_t i = 0; i < array->size(); ++i) {
        // Each element gets an index step, so an error inside element 3 is reported under [3].
        const Where element{at, {}, i};
        if (Status s = read_element((*array)[i], &element, items[i]); !s) return s;
    }
    out = std::move(items);
    return {};
}

Status read_strings(const json& value, const Where* at, std::vector<std::string>& out) {
    return read_array(value, "an array of strings", at, out, read_string);
}

// ---------------------------------------------------------------------------------------------
// Structs: read from an object by key or from an array by position, with the same field table.

template <class S>
struct Field {
    // The key names the field in the object form and, through Where, in error paths for both
    // forms.
    std::string_view key;
    // In the array form, an optional field past the array's end also keeps its default.
    bool optional;  // absent means the member's default
    // A captureless lambda per field, which writes its member of S and reports its own error.
    Status (*read)(const json& value, const Where* at, S& into);
};

template <class S, size_t N>
struct StructShape {
    // Used as the expected text when the value is neither an object nor an array.
    std::string_view name;  // "struct ScanParams"
    // Used as the expected text when an array ends before a required field.
    std::string_view with_length;  // "struct ScanParams with 11 elements"
    std::array<Field<S>, N> fields;  // in declaration order
};

template <class S, size_t N>
Expected<S> read_struct(const json& value, const StructShape<S, N>& shape, const Where* at) {
    // Value-initialised, so an optional field that is left out keeps the default S gives it.
    S result{};
    if (const auto* object = value.get_ptr<const json::object_t*>()) {
        std::array<bool, N> seen{};
        // Keys the table does not list are passed over without error. Because nlohmann::json keeps
        // object keys sorted, the first bad field reported is the first in key order, not in
        // declaration order.
        for (const auto& [key, field_value] : *object) {  // ascending byte order of the keys
            for (size_t f = 0; f < N; ++f) {
                if (shape.fields[f].key != key) continue;
                const Where field_at{at, shape.fields[f].key, 0};
                if (Status s = shape.fields[f].read(field_value, &field_at, result); !s)
                    return unexpected(std::move(s).error());
                seen[f] = true;
                break;
            }
        }
        for (size_t f = 0; f < N; ++f)
            if (!seen[f] && !shape.fields[f].optional) return unexpected(missing_field(shape.fields[f].key, at));
        return result;
    }
    if (const auto* array = value.get_ptr<const json::array_t*>()) {
        // Position f holds field f in declaration order. For example, a two-element array for
        // SourceFolder reaches enabled at f = 2 and fails with: invalid length 2, expected struct
        // SourceFolder with 3 elements.
        for (size_t f = 0; f < N; ++f) {
            if (f >= array->size()) {
                if (shape.fields[f].optional) continue;
                return unexpected(invalid_length(f, shape.with_length, at));
            }
            const Where field_at{at, shape.fields[f].key, 0};
            if (Status s = shape.fields[f].read((*array)[f], &field_at, result); !s)
                return unexpected(std::move(s).error());
        }
        // Surplus elements are reported only after every field has read cleanly.
        if (array->size() > N) return unexpected(invalid_length(array->size(), "fewer elements in array", at));
        return result;
    }
    return unexpected(invalid_type(value, shape.name, at));
}

// All three fields are required in both forms.
const StructShape<SourceFolder, 3> kSourceFolderShape{
    "struct SourceFolder",
    "struct SourceFolder with 3 elements",
    {{
        {"path", false, [](const json& v, const Where* at, SourceFolder& s) { return read_string(v, at, s.path); }},
        {"includeSubfolders", false,
         [](const json& v, const Where* at, SourceFolder& s) { return read_bool(v, at, s.include_subfolders); }},
        {"enabled", false, [](const json& v, const Where* at, SourceFolder& s) { return read_bool(v, at, s.enabled); }},
    }},
};

// Adapts read_struct's Expected result to the Status-and-out shape that read_array's element
// reader takes.
Status read_source_folder(const json& value, const Where* at, SourceFolder& out) {
    auto folder = read_struct(value, kSourceFolderShape, at);
    if (!folder) return unexpected(std::move(folder).error());
    out = std::move(*folder);
    return {};
}

// Only files and fileScope may be left out. In the array form, field order sets each position, so
// reordering these entries changes which element fills which member.
const StructShape<ScanParams, 11> kScanParamsShape{
    "struct ScanParams",
    "struct ScanParams with 11 elements",
    {{
        {"folders", false,
         [](const json& v, const Where* at, ScanParams& p) {
             return read_array(v, "an array of source folders", at, p.folders, read_source_folder);
         }},
        {"files", true, [](const json& v, const Where* at, ScanParams& p) { return read_strings(v, at, p.files); }},
        {"fileScope", true,
         [](const json& v, const Where* at, ScanParams& p) { return read_enum_into(v, kFileScopes, at, p.file_scope); }},
        {"comparisonMethod", false,
         [](const json& v, const Where* at, ScanParams& p) {
             return read_enum_into(v, kComparisonMethods, at, p.comparison_method);
         }},
        {"accuracy", false,
         [](const json& v, const Where* at, ScanParams& p) { return read_enum_into(v, kAccuracies, at, p.accuracy); }},
        {"matchingLevel", false,
         [](const json& v, const Where* at, ScanParams& p) { return read_u32(v, at, p.matching_level); }},
        {"bitmapSize", false, [](const json& v, const Where* at, ScanParams& p) { return read_u32(v, at, p.bitmap_size); }},
        {"timeInterval", false,
         [](const json& v, const Where* at, ScanParams& p) { return read_u64(v, at, p.time_interval); }},
        {"gps", false, [](const json& v, const Where* at, ScanParams& p) { return read_u32(v, at, p.gps); }},
        {"includeRotated", false,
         [](const json& v, const Where* at, ScanParams& p) { return read_bool(v, at, p.include_rotated); }},
        {"includeFlipped", false,
         [](const json& v, const Where* at, ScanParams& p) { return read_bool(v, at, p.include_flipped); }},
    }},
};

// ---------------------------------------------------------------------------------------------
// Writers.

void append_optional_text(std::string_view key, const std::optional<std::string>& value, bool& first,
                          std::string& out) {
    // An absent text leaves its key out entirely, rather than writing null.
    if (!value) return;
    if (!first) out.push_back(',');
    // first is shared with append_exif's key lambda, so a comma goes before every key but the
    // first, whichever writer adds it.
    first = false;
    out.push_back('"');
    out += key;
    out += "\":";
    append_json_string(*value, out);
}

void append_exif(const ExifSummary& exif, std::string& out) {
    out.push_back('{');
    bool first = true;
    // Writes the comma and the quoted key for numeric fields; append_optional_text does the same
    // for text fields.
    auto key = [&](std::string_view name) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out += name;
        out += "\":";
    };
    append_optional_text("cameraMake", exif.camera_make, first, out);
    append_optional_text("cameraModel", exif.camera_model, first, out);
    append_optional_text("dateTaken", exif.date_taken, first, out);
    if (exif.iso) {
        key("iso");
        append_json_uint(*exif.iso, out);
    }
    if (exif.f_number) {
        key("fNumber");
        append_json_double(*exif.f_number, out);
    }
    append_optional_text("exposureTime", exif.exposure_time, first, out);
    append_optional_text("focalLength", exif.focal_length, first, out);
    if (exif.gps_lat) {
        key("gpsLat");
        append_json_double(*exif.gps_lat, out);
    }
    if (exif.gps_lon) {
        key("gpsLon");
        append_json_double(*exif.gps_lon, out);
    }
    out.push_back('}');
}

void append_photo_record(const PhotoRecord& r, std::string& out) {
    // Every key is always written, in this fixed order; only exif is left out when the record has
    // none.
    out += "{\"id\":";
    append_json_string(r.id, out);
    out += ",\"path\":";
    append_json_string(r.path, out);
    out += ",\"name\":";
    append_json_string(r.name, out);
    out += ",\"folder\":";
    append_json_string(r.folder, out);
    out += ",\"size\":";
    append_json_uint(r.size, out);
    out += ",\"mtime\":";
    append_json_int(r.mtime, out);
    out += ",\"width\":";
    append_json_uint(r.width, out);
    out += ",\"height\":";
    append_json_uint(r.height, out);
    out += ",\"dpi\":";
    append_json_uint(r.dpi, out);
    out += ",\"bitDepth\":";
    append_json_uint(r.bit_depth, out);
    out += ",\"orientation\":";
    append_json_string(r.orientation, out);
    out += ",\"blurScore\":";
    append_json_double(r.blur_score, out);
    out += ",\"isBest\":";
    append_json_bool(r.is_best, out);
    out += ",\"marked\":";
    append_json_bool(r.marked, out);
    out += ",\"thumbUrl\":";
    append_json_string(r.thumb_url, out);
    if (r.exif) {
        out += ",\"exif\":";
        append_exif(*r.exif, out);
    }
    out.push_back('}');
}

void append_progress(std::string_view phase, uint64_t current, uint64_t total, std::string& out) {
    // The same object shape serves serialize_scan_progress and the progress event.
    out += "{\"phase\":";
    append_json_string(phase, out);
    out += ",\"current\":";
    append_json_uint(current, out);
    out += ",\"total\":";
    append_json_uint(total, out);
    out.push_back('}');
}

// Room for a typical record, so that a group's text grows once or twice rather than per key.
size_t estimated_size(const PhotoGroup& group) { return 32 + group.files.size() * 512; }

}  // namespace

// --- Reading ---

Expected<ScanParams> deserialize_scan_params(const json& args, std::string_view command) {
    constexpr std::string_view key = "params";
    const auto* object = args.get_ptr<const json::object_t*>();
    // A non-object args and an object without params give the same message.
    if (object == nullptr) return unexpected(invalid_args_text(key, command, missing_key_reason(command, key)));
    const auto found = object->find(key);
    if (found == object->end()) return unexpected(invalid_args_text(key, command, missing_key_reason(command, key)));
    auto params = read_scan_params(found->second);
    // The reader's message, which is based at the root such as `folders[0].path`, is wrapped with
    // the key and the command.
    if (!params) return unexpected(invalid_args_text(key, command, params.error()));
    return params;
}

// The root Where is null, so top-level fields are named bare, for example `gps`.
Expected<ScanParams> read_scan_params(const json& value) { return read_struct(value, kScanParamsShape, nullptr); }

Expected<FileScope> read_file_scope(const json& value) { return read_enum(value, kFileScopes, nullptr); }

Expected<std::vector<std::string>> read_text_list(const json& value) {
    std::vector<std::string> texts;
    // An element error names its position, for example `[1]`.
    if (Status s = read_strings(value, nullptr, texts); !s) return unexpected(std::move(s).error());
    return texts;
}

// These give the same texts the readers accept, so a written value reads back as the same
// enumerator.
std::string_view wire_text(FileScope scope) { return variant_text(kFileScopes, scope); }
std::string_view wire_text(ComparisonMethod method) { return variant_text(kComparisonMethods, method); }
std::string_view wire_text(Accuracy accuracy) { return variant_text(kAccuracies, accuracy); }

// --- Writing ---

void serialize_photo_records(std::span<const PhotoRecord> records, std::string& out) {
    out.push_back('[');
    // A comma goes before every element but the first; an empty span gives [].
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_photo_record(records[i], out);
    }
    out.push_back(']');
}

void serialize_photo_group(const PhotoGroup& group, std::string& out) {
    out += "{\"id\":";
    append_json_string(group.id, out);
    out += ",\"files\":";
    serialize_photo_records(group.files, out);
    out.push_back('}');
}

void serialize_scan_result(const ScanResult& result, std::string& out) {
    // Three groups of two files give an estimate of 64 + 3 × (32 + 2 × 512) = 3232 bytes, reserved
    // in addition to what out already holds.
    size_t estimate = 64;
    for (const auto& group : result.groups) estimate += estimated_size(group);
    out.reserve(out.size() + estimate);
    out += "{\"groups\":[";
    for (size_t i = 0; i < result.groups.size(); ++i) {
        if (i > 0) out.push_back(',');
        serialize_photo_group(result.groups[i], out);
    }
    // The totals follow the groups array, so the groups text ends before the totals are written.
    out += "],\"totalDuplicates\":";
    append_json_uint(result.total_duplicates, out);
    out += ",\"spaceToSaveBytes\":";
    append_json_uint(result.space_to_save_bytes, out);
    out.push_back('}');
}

void serialize_scan_progress(const ScanProgress& progress, std::string& out) {
    append_progress(progress.phase, progress.current, progress.total, out);
}

// --- Events ---

void emit_scan_progress(EventSink& sink, std::string_view phase, uint64_t current, uint64_t total) {
    std::string payload;
    // 64 bytes leave room for the fixed keys and two 20-digit numbers, in addition to the phase
    // text.
    payload.reserve(64 + phase.size());
    append_progress(phase, current, total, payload);
    // The payload is moved, so the sink receives the string without a copy.
    sink.emit(kScanProgressEvent, std::move(payload));
}

void emit_scan_group(EventSink& sink, const PhotoGroup& group) {
    std::string payload;
    payload.reserve(estimated_size(group));
    // The group is serialised the same way it appears within serialize_scan_result, so the page
    // can parse an event and an answer alike.
    serialize_photo_group(group, payload);
    sink.emit(kScanGroupEvent, std::move(payload));
}

}  // namespace pel_app_lib
