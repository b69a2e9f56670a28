#include <gtest/gtest.h>

#include "shell/bridge_message.h"

namespace pel_shell {
namespace {

using nlohmann::json;

std::string nested(size_t depth, std::string_view open = "[", std::string_view close = "]", std::string_view core = "") {
    std::string s;
    s.reserve(depth * (open.size() + close.size()) + core.size());
    for (size_t i = 0; i < depth; ++i) s += open;
    s += core;
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(BridgeMessage, NestingCountedOutsideStrings) {
    const struct {
        std::string text;
        size_t depth;
    } cases[] = {
        {"1", 0},
        {R"({"a":[1,{"b":[]}]})", 4},
        {R"(["[[[[", "\"[[", "\\"])", 1},  // brackets in strings, escaped quotes, a final backslash
        {R"({"a":"}}}}"})", 1},
        {"]]]][[", 2},  // closers without openers do not go below zero
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting(c.text, 100), c.depth) << c.text;
    EXPECT_EQ(json_nesting(nested(1000), 10), 11u);  // stops once past the bound
}

TEST(BridgeMessage, OrdinaryMessages) {
    auto m = parse_bridge_message(R"({"id":7,"cmd":"scan","args":{"params":{"folders":[]}}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 7u);
    EXPECT_EQ(m->cmd, "scan");
    EXPECT_EQ(std::get<json>(m->body), json::parse(R"({"params":{"folders":[]}})"));
    m = parse_bridge_message(R"({"id":1,"cmd":"x","argsBytes":"raw"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<std::string>(m->body), "raw");
    m = parse_bridge_message(R"({"id":2,"cmd":"x"})");
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::get<json>(m->body).is_null());
    // No id, no call to answer.
    for (const char* bad : {"", "[]", R"([{"id":1,"cmd":"x"}])", R"({"id":-1,"cmd":"x"})", R"({"id":1.5,"cmd":"x"})",
                            R"({"cmd":"x"})", R"({"a":{"id":1},"cmd":"x"})"})
        EXPECT_FALSE(parse_bridge_message(bad)) << bad;
}

// A message with an id and no command that can be read is refused by its id, wherever the fault
// and the id stand.
TEST(BridgeMessage, MessageWithAnIdIsAlwaysAnswered) {
    const struct {
        std::string text;
        uint64_t id;
        const char* reason;  // a part of the refusal after "the message's command name cannot be read: "
    } cases[] = {
        {R"({"id":1,"cmd":2})", 1, "it is no text"},
        {R"({"id":1})", 1, "there is none"},
        {R"({"id":1,)", 1, "parse error at line 1, column "},
        {R"({"id":4,"cmd":"scan\ud800","args":{}})", 4, "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {R"({"id":4,"cmd":"\udc7fscan","args":{}})", 4, "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        // The fault before the id: the id is found past it.
        {R"({"cmd":"\ud800", "args":{"id":9,"x":"}"}, "id" : 18446744073709551615 })", 18446744073709551615u, "surrogate"},
        {R"({"args":"\ud800","id":4,"cmd":"scan"})", 4, "surrogate U+D800..U+DBFF"},
        {R"({"id":3,"args":)" + nested(1'000'000) + "}", 3, "there is none"},
    };
    for (const auto& c : cases) {
        auto m = parse_bridge_message(c.text);
        ASSERT_TRUE(m) << c.text.substr(0, 60);
        EXPECT_EQ(m->id, c.id) << c.text.substr(0, 60);
        EXPECT_TRUE(m->refusal.starts_with("the message's command name cannot be read: ")) << m->refusal;
        EXPECT_NE(m->refusal.find(c.reason), std::string::npos) << m->refusal;
        EXPECT_TRUE(m->cmd.empty());
    }
    // An id past the largest number, or one that is no whole number, is none.
    for (const char* bad : {R"({"cmd":"\ud800","id":18446744073709551616})", R"({"cmd":"\ud800","id":4e1})",
                            R"({"cmd":"\ud800","id":04})", R"({"cmd":"\ud800","id":"4"})"})
        EXPECT_FALSE(parse_bridge_message(bad)) << bad;
    // A readable message has no refusal.
    EXPECT_TRUE(parse_bridge_message(R"({"id":2,"cmd":"x"})")->refusal.empty());
}

// Arguments nested a million deep are refused unread; the call can still be answered.
TEST(BridgeMessage, DeepArgumentsRefusedWithTheirKey) {
    const size_t limit = kMaxMessageNesting;
    const struct {
        std::string text;
        const char* cmd;
        const char* key;  // null: the message is still an ordinary one
    } cases[] = {
        {R"({"id":3,"cmd":"scan","args":{"params":)" + nested(1'000'000) + "}}", "scan", "params"},
        {R"({"id":3,"cmd":"inspect_paths","args":{"paths":[],"fileScope":)" + nested(1'000'000, "{\"a\":", "}", "1") + "}}",
         "inspect_paths", "fileScope"},
        {R"({"id":3,"args":)" + nested(1'000'000) + R"(,"cmd":"delete_marked"})", "delete_marked", ""},  // no object: no key
        {R"({"id":3,"cmd":"scan","junk":)" + nested(limit) + "}", "scan", ""},
        // At the bound the message is read as ever: the envelope is one level, the arguments two.
        {R"({"id":3,"cmd":"scan","args":{"params":)" + nested(limit - 2) + "}}", "scan", nullptr},
    };
    for (const auto& c : cases) {
        auto m = parse_bridge_message(c.text);
        ASSERT_TRUE(m) << c.text.substr(0, 60);
        EXPECT_EQ(m->id, 3u);
        EXPECT_EQ(m->cmd, c.cmd);
        if (c.key) {
            ASSERT_TRUE(std::holds_alternative<DeepArguments>(m->body)) << c.text.substr(0, 60);
            EXPECT_EQ(std::get<DeepArguments>(m->body).key, c.key);
        } else {
            EXPECT_TRUE(std::holds_alternative<json>(m->body));
        }
    }
}

// The page's JSON.stringify writes a lone surrogate outside \udc80..\udcff (no byte of a name)
// as it is, and no reader takes it: the call is still answered, for the argument the reader
// stopped in.
TEST(BridgeMessage, UnreadableTextRefusedWithItsArgument) {
    const struct {
        std::string text;
        const char* cmd;
        const char* key;
        const char* reason;  // a part of the reader's message
    } cases[] = {
        {R"({"id":4,"cmd":"delete_marked","args":{"paths":["/a/b","/p/\ud800x"]}})", "delete_marked", "paths",
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {R"({"id":4,"cmd":"scan","args":{"params":{"folders":[{"path":"/p\udc2f"}]}}})", "scan", "params",
         "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        // The bytes of a name are read; the fault is in the argument after them.
        {R"({"id":4,"cmd":"inspect_paths","args":{"paths":["/\udcff"],"fileScope":"\udc00"}})", "inspect_paths",
         "fileScope", "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        {R"({"id":4,"cmd":"scan","args":"\udc7f"})", "scan", "", "surrogate"},
        {R"({"id":4,"cmd":"scan","args":{"params":)", "scan", "params", "unexpected end of input"},
    };
    for (const auto& c : cases) {
        auto m = parse_bridge_message(c.text);
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->id, 4u);
        EXPECT_EQ(m->cmd, c.cmd);
        ASSERT_TRUE(std::holds_alternative<UnreadArguments>(m->body)) << c.text;
        const auto& unread = std::get<UnreadArguments>(m->body);
        EXPECT_EQ(unread.key, c.key) << c.text;
        EXPECT_NE(unread.reason.find(c.reason), std::string::npos) << unread.reason;
        EXPECT_TRUE(unread.reason.starts_with("parse error at ")) << unread.reason;
        EXPECT_EQ(unread.reason.find("last read"), std::string::npos) << unread.reason;
    }
}

}  // namespace
}  // namespace pel_shell
