/*
 * Parses a one-line subset of Fluent, in which each message is "key = pattern" and placeables are
 * only variable references, and fills in those variables from named arguments. Translation files
 * come from an embedded table sorted by path and are found by binary search. The process-wide
 * catalogue is built once: the fallback language "en" is parsed and its file "en/quillet_core.ftl"
 * is loaded, and any failure there ends the process. A lookup tries the loaded languages in order
 * and falls back to the key itself.
 */
#include "quillet_core/src/localizer_core.h"

#include "platform/ascii.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/path_text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quillet_core {

namespace {

constexpr std::string_view kLogTarget = "quillet_core::localizer_core";
constexpr std::string_view kDomain = "quillet_core";
constexpr std::string_view kFallbackLanguage = "en";

using pel_platform::ascii_lower;
using pel_platform::ascii_upper;
using pel_platform::is_ascii_alpha;
using pel_platform::is_ascii_digit;

// Fluent identifiers: [a-zA-Z][a-zA-Z0-9_-]*
std::size_t identifier_length(std::string_view text) {
    // A return of 0 means "no identifier", which callers treat as an error. For example, "count-2
    // = x" gives 7.
    if (text.empty() || !is_ascii_alpha(text[0])) return 0;
    std::size_t n = 1;
    while (n < text.size() &&
           (is_ascii_alpha(text[n]) || is_ascii_digit(text[n]) || text[n] == '_' || text[n] == '-')) {
        ++n;
    }
    return n;
}

// Only blanks are skipped; a tab counts as ordinary text.
std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

std::string line_error(std::size_t line, std::string_view what) {
    return "line " + std::to_string(line) + ": " + std::string(what);
}

// Gathers plain characters into literal and flushes them before each placeable and at the end. "a
// {$n} b" becomes the literal "a ", the variable n, and the literal " b". An empty pattern yields
// no segments.
pel_platform::Expected<FluentMessage> parse_pattern(std::string_view pattern, std::size_t line) {
    FluentMessage message;
    std::string literal;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        // The subset has no escape for braces, so any "}" outside a placeable is rejected.
        if (c == '}') return pel_platform::unexpected(line_error(line, "unmatched \"}\""));
        if (c != '{') {
            literal.push_back(c);
            ++at;
            continue;
        }
        // Only variable references are part of our subset: "{$name}" or "{ $name }".
        at = skip_spaces(pattern, at + 1);
        if (at >= pattern.size() || pattern[at] != '$') {
            return pel_platform::unexpected(
                line_error(line, "a placeable must be a variable reference \"{ $name }\""));
        }
        ++at;
        const std::size_t name_length = identifier_length(pattern.substr(at));
        if (name_length == 0) {
            return pel_platform::unexpected(line_error(line, "a variable reference needs a name"));
        }
        std::string name(pattern.substr(at, name_length));
        at = skip_spaces(pattern, at + name_length);
        if (at >= pattern.size() || pattern[at] != '}') {
            return pel_platform::unexpected(line_error(line, "unclosed placeable"));
        }
        ++at;
        // The clear is needed because a moved-from string is valid but has unspecified contents.
        if (!literal.empty()) message.segments.push_back({false, std::move(literal)});
        literal.clear();
        message.segments.push_back({true, std::move(name)});
    }
    if (!literal.empty()) message.segments.push_back({false, std::move(literal)});
    return message;
}

}  // namespace

// ---- Arguments and formatting -------------------------------------------------------------------

std::string MessageArg::text() const {
    // There is one overload per kind of value. A double uses to_chars' shortest round-trip form,
    // so 2.0 prints as "2" and 0.5 as "0.5".
    struct Visitor {
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(std::uint64_t number) const { return std::to_string(number); }
        std::string operator()(double number) const {
            std::array<char, 64> buffer{};
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
            return std::string(buffer.data(), result.ptr);
        }
    };
    return std::visit(Visitor{}, value_);
}

// Arguments are searched linearly by name, and the first pair with a matching name wins. A missing
// argument is written back as "{$name}" so that the gap shows in the output.
std::string FluentMessage::format(const MessageArgs& args) const {
    std::string out;
    for (const FluentSegment& segment : segments) {
        if (!segment.is_placeable) {
            out += segment.text;
            continue;
        }
        const auto arg = std::find_if(args.begin(), args.end(),
                                      [&](const auto& pair) { return pair.first == segment.text; });
        if (arg == args.end()) {
            out += "{$" + segment.text + "}";
        } else {
            out += arg->second.text();
        }
    }
    return out;
}

// The first call builds the shared catalogue; later calls reuse it.
std::string format_core_message(std::string_view key, const MessageArgs& args) {
    return core_catalogue().format(key, args);
}

// ---- Embedded files -----------------------------------------------------------------------------

std::vector<std::string_view> embedded_translation_file(std::string_view path) {
    // Backslashes become slashes, so "en\quillet_core.ftl" finds the entry "en/quillet_core.ftl".
    std::string wanted(path);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const auto table = embedded_translation_table();
    // string_view compares chars as unsigned bytes, the order the table is sorted in.
    const auto found = std::lower_bound(
        table.begin(), table.end(), std::string_view(wanted),
        [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
    // lower_bound returns the first path not below the key, so an exact comparison is still
    // needed. The result holds one view, or none when the path is not in the table.
    if (found == table.end() || found->path != wanted) return {};
    return {found->bytes};
}

std::optional<std::string> EmbeddedNameIterator::next() {
    const auto table = embedded_translation_table();
    // Yields each table path once in table order, then nullopt for good.
    if (index_ >= table.size()) return std::nullopt;
    return std::string(table[index_++].path);
}

void EmbeddedNameIterator::skip(std::size_t count) {
    // Clamping keeps index_ at or below the table size, so remaining() never underflows.
    index_ += std::min(count, remaining());
}

std::size_t EmbeddedNameIterator::remaining() const {
    return embedded_translation_table().size() - index_;
}

EmbeddedNameIterator embedded_translation_names() {
    return EmbeddedNameIterator{};
}

// The callback is neither stored nor called here; the returned watcher is default-constructed.
EmbeddedFilesWatcher watch_embedded_translation_files(std::function<void()>) {
    return EmbeddedFilesWatcher{};
}

// ---- Fluent subset ------------------------------------------------------------------------------

pel_platform::Expected<FluentResource> parse_fluent_resource(std::string_view source) {
    // The whole resource is checked at once, so the line parsing below only ever sees valid UTF-8.
    if (!pel_platform::is_valid_utf8(source)) {
        return pel_platform::unexpected(std::string("the resource is not valid UTF-8"));
    }
    FluentResource resource;
    std::size_t line_number = 0;
    std::size_t start = 0;
    // Splits on "\n" with 1-based line numbers for the error texts. A trailing "\n" adds no empty
    // last line, because start then equals the size.
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Lines made only of blanks are skipped, and so are comments, which must have "#" in the
        // first column.
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;
        if (line.front() == '#') continue;
        // A leading blank is how multiline values and attributes begin, and the subset rejects
        // both.
        if (line.front() == ' ') {
            return pel_platform::unexpected(line_error(
                line_number, "indented line: multiline patterns and attributes are not supported"));
        }
        const std::size_t key_length = identifier_length(line);
        if (key_length == 0) {
            return pel_platform::unexpected(line_error(line_number, "expected a message key"));
        }
        // Blanks are allowed around "=" and trailing blanks are trimmed from the value: "greet =
        // Hi { $name }  " gives the key greet and the pattern "Hi { $name }".
        std::size_t at = skip_spaces(line, key_length);
        if (at >= line.size() || line[at] != '=') {
            return pel_platform::unexpected(line_error(line_number, "expected \"=\" after the key"));
        }
        at = skip_spaces(line, at + 1);
        std::string_view pattern = line.substr(at);
        while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
        if (pattern.empty()) {
            return pel_platform::unexpected(line_error(line_number, "message without a value"));
        }
        auto message = parse_pattern(pattern, line_number);
        if (!message) return pel_platform::unexpected(std::move(message).error());
        std::string key(line.substr(0, key_length));
        // A key repeated within one resource is an error, and the first error aborts the whole
        // parse.
        if (resource.contains(key)) {
            return pel_platform::unexpected(line_error(line_number, "duplicate key " + key));
        }
        resource.emplace(std::move(key), std::move(message).value());
    }
    return resource;
}

// ---- Catalogue ----------------------------------------------------------------------------------

std::string LanguageIdentifier::text() const {
    // Subtags are rejoined with "-", so "en_us" parses and prints as "en-US".
    std::string out = language;
    if (!script.empty()) out += "-" + script;
    if (!region.empty()) out += "-" + region;
    return out;
}

// Splits on "-" or "_". The language must be 2 or 3 letters and is lowercased. An optional
// 4-letter script is title-cased. An optional region of 2 letters or 3 digits is uppercased. Any
// leftover subtag is invalid: "zh_hant_tw" gives "zh-Hant-TW", but "en-" leaves an empty subtag
// and fails.
pel_platform::Expected<LanguageIdentifier> parse_language_identifier(std::string_view text) {
    std::vector<std::string> subtags;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of("-_", start);
        // When end is npos, substr takes the rest of the text.
        subtags.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const auto all_of = [](const std::string& s, bool (*pred)(char)) {
        return !s.empty() && std::all_of(s.begin(), s.end(), pred);
    };
    const auto invalid = [&] {
        return pel_platform::unexpected("invalid language identifier \"" + std::string(text) + "\"");
    };

    LanguageIdentifier id;
    std::size_t i = 0;
    // Empty text yields one empty subtag, which fails this size test.
    if (subtags[i].size() < 2 || subtags[i].size() > 3 || !all_of(subtags[i], is_ascii_alpha)) {
        return invalid();
    }
    for (char c : subtags[i]) id.language.push_back(ascii_lower(c));
    ++i;
    if (i < subtags.size() && subtags[i].size() == 4 && all_of(subtags[i], is_ascii_alpha)) {
        for (char c : subtags[i]) id.script.push_back(id.script.empty() ? ascii_upper(c) : ascii_lower(c));
        ++i;
    }
    if (i < subtags.size() && ((subtags[i].size() == 2 && all_of(subtags[i], is_ascii_alpha)) ||
                               (subtags[i].size() == 3 && all_of(subtags[i], is_ascii_digit)))) {
        for (char c : subtags[i]) id.region.push_back(ascii_upper(c));
        ++i;
    }
    if (i != subtags.size()) return invalid();
    return id;
}

// Resources are keyed by the identifier's text. The first loaded language that has the key wins,
// and if none has it the key itself is returned unchanged.
std::string CoreCatalogue::format(std::string_view key, const MessageArgs& args) const {
    for (const LanguageIdentifier& language : loaded_languages) {
        const auto resource = messages_by_language.find(language.text());
        if (resource == messages_by_language.end()) continue;
        const auto message = resource->second.find(key);
        if (message != resource->second.end()) return message->second.format(args);
    }
    return std::string(key);
}

CoreCatalogue init_core_localizer(TranslationSource source) {
    constexpr std::string_view kFailure = "Error while loading fallback language";
    CoreCatalogue catalogue;
    catalogue.domain = std::string(kDomain);
    auto fallback = parse_language_identifier(kFallbackLanguage);
    if (!fallback) pel_platform::fatal(kFailure, kLogTarget);
    catalogue.fallback_language = std::move(fallback).value();

    // With the fallback "en" and the domain "quillet_core" this is "en/quillet_core.ftl".
    const std::string path = catalogue.fallback_language.text() + "/" + catalogue.domain + ".ftl";
    const std::vector<std::string_view> files = source(path);
    if (files.empty()) {
        PEL_LOG_ERROR(kLogTarget, "No embedded file {}", path);
        pel_platform::fatal(kFailure, kLogTarget);
    }
    // operator[] creates the language's entry before any file is parsed, and each parsed file is
    // merged into it.
    FluentResource& messages = catalogue.messages_by_language[catalogue.fallback_language.text()];
    for (std::string_view bytes : files) {
        auto parsed = parse_fluent_resource(bytes);
        if (!parsed) {
            PEL_LOG_ERROR(kLogTarget, "Cannot parse {}: {}", path, parsed.error());
            pel_platform::fatal(kFailure, kLogTarget);
        }
        messages.merge(std::move(parsed).value());
    }
    // The language is listed only after all its files have parsed, so format never searches a
    // half-loaded language.
    catalogue.loaded_languages.push_back(catalogue.fallback_language);
    return catalogue;
}

const CoreCatalogue& core_catalogue() {
    // A function-local static: concurrent first users wait for the one that builds it.
    static const CoreCatalogue catalogue = init_core_localizer();
    return catalogue;
}

}  // namespace quillet_core
