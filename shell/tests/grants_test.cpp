/*
 * Tests which shell operations the page may call and the content security policy sent with it.
 * `parse_shell_operation` splits a "plugin:facility|operation" name. `is_granted` and `is_served`
 * are checked case by case, and every served operation must also be granted. The policy tests
 * require scripts to be admitted only by their exact file URLs under the origin and by the build's
 * script hashes.
 */
#include <gtest/gtest.h>

#include "shell/csp.h"
#include "shell/grants.h"

namespace pel_shell {
namespace {

// Some operations are granted but not served, yet none is served without being granted. Names
// match exactly, so a wrong case or an extra "|x" is refused.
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
        // Even the refused names parse to a facility. They are turned away by the grant, not by
        // the parse.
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

// Scripts run only from the build's script files, each named: the origin as a whole also serves
// the local files that a scan named, and one of those must never run as a script.
TEST(ContentSecurityPolicy, ScriptsOnlyFromTheApplication) {
    const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
    const EmbeddedAsset assets[] = {{"/assets/a.css", {}}, {"/assets/chunk-b.js", {}}, {"/assets/index.js", {}},
                                    {"/assets/w.mjs", {}}, {"/index.html", {}}};
    const std::string p = content_security_policy("app://localhost", assets, hashes);
    EXPECT_NE(p.find("default-src 'none'"), std::string::npos);
    // Script URLs appear in table order, ".mjs" included, followed by the hashes. The CSS and HTML
    // records are left out.
    EXPECT_NE(p.find("script-src app://localhost/assets/chunk-b.js app://localhost/assets/index.js "
                     "app://localhost/assets/w.mjs 'sha256-AAA=' 'sha256-BBB=';"),
              std::string::npos)
        << p;
    // Wildcards, schemes, 'self', inline or eval scripts, and the page or stylesheet URLs must all
    // be absent from the policy.
    for (const char* hole : {"unsafe-eval", "unsafe-inline' ;", "http:", "https:", "*", "script-src 'self'",
                             "app://localhost/index.html", "app://localhost/assets/a.css", "app://localhost/__asset"})
        EXPECT_EQ(p.find(hole), std::string::npos) << hole;
    // With no scripts and no hashes, script-src is 'none'.
    EXPECT_NE(content_security_policy("app://localhost", {}, {}).find("script-src 'none';"), std::string::npos);
    // The page of this build: every script of its table is admitted, its chunks among them.
    const std::string built = content_security_policy("app://localhost", embedded_assets(), script_hashes());
    for (const auto& a : embedded_assets()) {
        if (!a.path.ends_with(".js")) continue;
        // The trailing space makes each match a whole URL rather than the prefix of a longer path.
        EXPECT_NE(built.find("app://localhost" + std::string(a.path) + ' '), std::string::npos) << a.path;
    }
}

}  // namespace
}  // namespace pel_shell
