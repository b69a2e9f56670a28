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
    for (const char* bad : {"", "[]", R"({"id":-1,"cmd":"x"})", R"({"id":1,"cmd":2})", R"({"id":1})", "{\"id\":1,"})
        EXPECT_FALSE(parse_bridge_message(bad)) << bad;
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
    EXPECT_FALSE(parse_bridge_message(R"({"id":3,"args":)" + nested(1'000'000) + "}"));  // no command to answer
}

}  // namespace
}  // namespace pel_shell
