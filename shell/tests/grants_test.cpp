#include <gtest/gtest.h>

#include "shell/csp.h"
#include "shell/grants.h"

namespace pel_shell {
namespace {

TEST(Grants, OnlyWhatThePageUsesIsServed) {
    const struct {
        const char* command;
        bool granted;
        bool served;
    } cases[] = {
        {"plugin:event|listen", true, true},
        {"plugin:event|unlisten", true, true},
        {"plugin:dialog|open", true, true},
        {"plugin:dialog|save", true, true},
        {"plugin:fs|write_text_file", true, true},
        {"plugin:os|locale", true, true},
        {"plugin:dialog|message", true, false},     // granted, unused: no handler
        {"plugin:fs|read_text_file", true, false},
        {"plugin:store|set", true, false},
        {"plugin:opener|open_url", true, false},
        {"plugin:window|title", true, false},
        {"plugin:window|set_title", false, false},  // changes a window: never granted
        {"plugin:window|close", false, false},
        {"plugin:fs|remove", false, false},
        {"plugin:fs|write_file", false, false},
        {"plugin:os|locale|x", false, false},
        {"plugin:OS|locale", false, false},
    };
    for (const auto& c : cases) {
        const Grant op = parse_shell_operation(c.command);
        ASSERT_FALSE(op.facility.empty()) << c.command;
        EXPECT_EQ(is_granted(op), c.granted) << c.command;
        EXPECT_EQ(is_served(op), c.served) << c.command;
    }
}

TEST(Grants, ApplicationCommandsAreNoShellOperations) {
    for (const char* name : {"scan", "cancel_scan", "plugin", "plugins:os|locale", ""})
        EXPECT_TRUE(parse_shell_operation(name).facility.empty()) << name;
    EXPECT_EQ(refusal_text("plugin:window|set_title"), "shell operation plugin:window|set_title is not allowed for the page");
}

TEST(Grants, EveryServedOperationIsGranted) {
    for (const Grant& g : served_operations()) EXPECT_TRUE(is_granted(g)) << g.facility << "|" << g.operation;
}

TEST(ContentSecurityPolicy, ScriptsOnlyFromTheApplication) {
    const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
    const std::string p = content_security_policy(hashes);
    EXPECT_NE(p.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(p.find("script-src 'self' 'sha256-AAA=' 'sha256-BBB=';"), std::string::npos);
    for (const char* hole : {"unsafe-eval", "http:", "https:", "*", "script-src 'self' 'unsafe-inline'"})
        EXPECT_EQ(p.find(hole), std::string::npos) << hole;
}

}  // namespace
}  // namespace pel_shell
