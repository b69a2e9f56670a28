#include "shell/bridge_message.h"

#include <nlohmann/json.hpp>

#include "platform/json_text.h"
#include "src/commands/wire_format.h"

namespace pel_shell {
namespace {

using json = nlohmann::json;

// Reads id, cmd and the key of the argument that nests too deep, keeping no value. The parser
// behind it holds its own stack, so depth costs no recursion.
class ShallowReader final : public nlohmann::json_sax<json> {
public:
    std::optional<uint64_t> id;
    std::optional<std::string> cmd;
    bool deep_found = false;
    std::string deep_key;
    std::string fault_key;  // the argument the reader stopped in
    std::string fault;      // the reader's message

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t v) override {
        if (depth_ == 1 && top_key_ == "id") id = v;
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& v) override {
        if (depth_ == 1 && top_key_ == "cmd") cmd = v;
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (depth_ == 1) top_key_ = k;
        else if (depth_ == 2 && top_key_ == "args") arg_key_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        if (top_key_ == "args") fault_key = arg_key_;
        // "[json.exception.parse_error.101] parse error at …; last read: …": the text between.
        std::string_view what = e.what();
        if (const size_t at = what.find("] "); at != std::string_view::npos) what.remove_prefix(at + 2);
        fault = std::string(what.substr(0, what.find("; last read")));
        return false;
    }

private:
    bool scalar() {
        if (depth_ == 1) top_key_.clear();
        return true;
    }
    bool open() {
        ++depth_;
        if (depth_ > kMaxMessageNesting && !deep_found) {
            deep_found = true;
            if (top_key_ == "args") deep_key = arg_key_;  // empty when the arguments are no object
        }
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) top_key_.clear();
        if (depth_ == 2) arg_key_.clear();
        return true;
    }

    size_t depth_ = 0;
    std::string top_key_;
    std::string arg_key_;
};

// The id of a text whose reader stopped before it: the number under the key "id" of the outer
// object, found by a pass that reads no string's content, so that a fault anywhere else keeps
// nothing from it.
std::optional<uint64_t> outer_id(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || text[i] != '{') return std::nullopt;
    size_t depth = 0;
    bool key_next = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const size_t start = ++i;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            if (i >= text.size()) return std::nullopt;
            if (depth != 1 || !key_next) continue;
            key_next = false;
            if (text.substr(start, i - start) != "id") continue;
            size_t at = text.find_first_not_of(" \t\r\n", i + 1);
            if (at == std::string_view::npos || text[at] != ':') return std::nullopt;
            at = text.find_first_not_of(" \t\r\n", at + 1);
            if (at == std::string_view::npos) return std::nullopt;
            const size_t end = text.find_first_not_of("0123456789", at);
            const std::string_view digits = text.substr(at, end == std::string_view::npos ? end : end - at);
            if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
            if (end == std::string_view::npos || std::string_view(" \t\r\n,}").find(text[end]) == std::string_view::npos)
                return std::nullopt;  // a fraction, an exponent or no end: no id
            uint64_t id = 0;
            for (const char d : digits) {
                const uint64_t digit = static_cast<uint64_t>(d - '0');
                if (id > (UINT64_MAX - digit) / 10) return std::nullopt;
                id = id * 10 + digit;
            }
            return id;
        }
        if (c == '{' || c == '[') {
            ++depth;
            key_next = depth == 1;
        } else if (c == '}' || c == ']') {
            if (depth-- == 1) return std::nullopt;
        } else if (c == ',' && depth == 1) {
            key_next = true;
        }
    }
    return std::nullopt;
}

std::string no_command_text(const std::string& reason) { return "the message's command name cannot be read: " + reason; }

}  // namespace

size_t json_nesting(std::string_view text, size_t bound) {
    size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > bound) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
    BridgeMessage m;
    if (json_nesting(text, kMaxMessageNesting) <= kMaxMessageNesting) {
        json message = json::parse(text, nullptr, false);
        if (message.is_discarded()) {
            message = pel_app_lib::parse_page_json(text);
            m.with_bytes = !message.is_discarded();
        }
        if (!message.is_discarded()) {
            if (!message.is_object()) return std::nullopt;
            auto id = message.find("id");
            if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
            m.id = id->get<uint64_t>();
            auto cmd = message.find("cmd");
            if (cmd == message.end() || !cmd->is_string()) {
                m.refusal = no_command_text(cmd == message.end() ? "there is none" : "it is no text");
                return m;
            }
            m.cmd = std::move(cmd->get_ref<std::string&>());
            m.body = json(nullptr);
            if (auto b = message.find("argsBytes"); b != message.end() && b->is_string())
                m.body = std::move(b->get_ref<std::string&>());
            else if (auto a = message.find("args"); a != message.end())
                m.body = std::move(*a);
            return m;
        }
    }
    // Too deep to be built into a tree, or a text that cannot be read: what is needed to answer
    // the call is read by a pass that keeps nothing nested and stops at the first fault. The page
    // writes the id and the command before the arguments.
    const auto marked = pel_platform::mark_escaped_bytes(text);
    ShallowReader reader;
    const bool read = json::sax_parse(marked ? std::string_view(*marked) : text, &reader);
    if (!reader.id) reader.id = outer_id(text);
    if (!reader.id) return std::nullopt;
    m.id = *reader.id;
    if (!reader.cmd) {
        m.refusal = no_command_text(read || reader.fault.empty() ? "there is none" : reader.fault);
        return m;
    }
    m.cmd = std::move(*reader.cmd);
    m.with_bytes = marked && read;
    if (read || reader.deep_found)
        m.body = DeepArguments{std::move(reader.deep_key)};  // empty when the arguments are no object
    else
        m.body = UnreadArguments{std::move(reader.fault_key), std::move(reader.fault)};
    return m;
}

}  // namespace pel_shell
