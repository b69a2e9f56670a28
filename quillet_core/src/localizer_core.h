// The core's message catalogue: Fluent files compiled into the program, and the process-wide
// English catalogue that formats every user text of the core by key.
#pragma once

#include "platform/expected.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillet_core {

// One argument value of a message: a text or a number.
class MessageArg {
public:
    using Value = std::variant<std::string, std::int64_t, std::uint64_t, double>;

    MessageArg(std::string text) : value_(std::move(text)) {}
    MessageArg(std::string_view text) : value_(std::string(text)) {}
    MessageArg(const char* text) : value_(std::string(text)) {}
    template <std::integral T>
    MessageArg(T number) {
        if constexpr (std::is_signed_v<T>) {
            value_ = static_cast<std::int64_t>(number);
        } else {
            value_ = static_cast<std::uint64_t>(number);
        }
    }
    template <std::floating_point T>
    MessageArg(T number) : value_(static_cast<double>(number)) {}

    const Value& value() const { return value_; }
    // Texts as they are, integers in plain decimal, doubles in their shortest round-trip form.
    std::string text() const;

private:
    Value value_;
};

using MessageArgs = std::vector<std::pair<std::string, MessageArg>>;

// Formats the English message `key` with its arguments. A key the catalogue lacks comes back as
// the key itself; a placeable whose argument is missing is written as "{$name}".
std::string format_core_message(std::string_view key, const MessageArgs& args = {});

// ---- Embedded files ---------------------------------------------------------------------------

struct EmbeddedFile {
    std::string_view path;   // "<language>/quillet_core.ftl"
    std::string_view bytes;  // UTF-8 text, in the program's constant data
};

// The 24 files, sorted by the unsigned bytes of their paths.
std::span<const EmbeddedFile> embedded_translation_table();

// The bytes of the file at `path` ("\" read as "/"), borrowed from constant data; empty when no
// file has exactly that path.
std::vector<std::string_view> embedded_translation_file(std::string_view path);

// Yields the embedded paths in table order, each as a new string.
class EmbeddedNameIterator {
public:
    std::optional<std::string> next();
    // Moves past up to `count` names.
    void skip(std::size_t count);
    std::size_t remaining() const;

private:
    std::size_t index_ = 0;
};

EmbeddedNameIterator embedded_translation_names();

// The embedded set never changes, so a watcher is accepted and never fires.
class EmbeddedFilesWatcher {
public:
    bool has_fired() const { return false; }
};

EmbeddedFilesWatcher watch_embedded_translation_files(std::function<void()> on_change);

// ---- Fluent subset ----------------------------------------------------------------------------

// A message's pattern: literal text and placeables, in order.
struct FluentSegment {
    bool is_placeable = false;
    std::string text;  // the literal text, or the placeable's argument name
};

struct FluentMessage {
    std::vector<FluentSegment> segments;
    std::string format(const MessageArgs& args) const;
};

using FluentResource = std::map<std::string, FluentMessage, std::less<>>;

// Accepts "#" comment lines, blank lines and one-line messages "key = text" whose placeables are
// "{$name}" or "{ $name }". Anything else (and a repeated key) is an error naming its line.
pel_platform::Expected<FluentResource> parse_fluent_resource(std::string_view source);

// ---- Catalogue --------------------------------------------------------------------------------

struct LanguageIdentifier {
    std::string language;  // lower case, 2 or 3 letters
    std::string script;    // title case, 4 letters, or empty
    std::string region;    // upper case, 2 letters or 3 digits, or empty
    std::string text() const;
};

// "en", "pt-BR", "zh-Hant-TW", "es_ES" (underscore read as a hyphen).
pel_platform::Expected<LanguageIdentifier> parse_language_identifier(std::string_view text);

struct CoreCatalogue {
    std::string domain;
    LanguageIdentifier fallback_language;
    std::vector<LanguageIdentifier> loaded_languages;
    std::map<std::string, FluentResource, std::less<>> messages_by_language;

    // Formats from the first loaded language that has the key.
    std::string format(std::string_view key, const MessageArgs& args) const;
};

using TranslationSource = std::vector<std::string_view> (*)(std::string_view path);

// Builds the catalogue of domain "quillet_core" with the English file loaded; a file that is
// missing or does not parse stops the process.
CoreCatalogue init_core_localizer(TranslationSource source = embedded_translation_file);

// The process's catalogue, built by init_core_localizer on first use (thread-safe), then read-only.
const CoreCatalogue& core_catalogue();

}  // namespace quillet_core
