/*
 * Tests append_messages, which merges one ToolMessages record into another. Messages, warnings and
 * errors are appended list by list, in order and with duplicates kept. The added record's critical
 * replaces the target's only when it holds a value, so an empty added record changes nothing.
 */
#include "quillet_core/src/common/messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillet_core {
namespace {

// Builds a record from its four fields in declaration order, so each case states a whole record on
// one line.
ToolMessages make(std::vector<std::string> messages, std::vector<std::string> warnings,
                  std::vector<std::string> errors, std::optional<std::string> critical) {
    return ToolMessages{std::move(messages), std::move(warnings), std::move(errors),
                        std::move(critical)};
}

TEST(AppendMessages, EmptyRecordLeavesTargetUnchanged) {
    ToolMessages target = make({"m"}, {"w1", "w2"}, {"e"}, "stop");
    append_messages(target, ToolMessages{});
    EXPECT_EQ(target.messages, (std::vector<std::string>{"m"}));
    EXPECT_EQ(target.warnings, (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(target.errors, (std::vector<std::string>{"e"}));
    EXPECT_EQ(target.critical, "stop");
}

TEST(AppendMessages, KeepsOrderListByListWithoutDeduplicating) {
    ToolMessages target = make({"m1"}, {"w1", "same"}, {}, std::nullopt);
    append_messages(target, make({"m2", "m3"}, {"same", "w2"}, {"e1"}, std::nullopt));
    append_messages(target, make({}, {"w3"}, {"e2"}, std::nullopt));
    EXPECT_EQ(target.messages, (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(target.warnings, (std::vector<std::string>{"w1", "same", "same", "w2", "w3"}));
    EXPECT_EQ(target.errors, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_FALSE(target.critical.has_value());
}

TEST(AppendMessages, CriticalOfTheAddedRecordWinsWhenPresent) {
    struct Case {
        std::optional<std::string> target;
        std::optional<std::string> added;
        std::optional<std::string> expected;
    };
    // The four cases cover every combination of set and unset critical values on the two sides.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"old", std::nullopt, "old"},
        {std::nullopt, "new", "new"},
        {"old", "new", "new"},
    };
    for (const Case& c : cases) {
        ToolMessages target = make({}, {}, {}, c.target);
        append_messages(target, make({}, {}, {}, c.added));
        EXPECT_EQ(target.critical, c.expected)
            << "target " << c.target.value_or("<none>") << ", added " << c.added.value_or("<none>");
    }
}

}  // namespace
}  // namespace quillet_core
