/*
 * Builds the policy text: script-src lists each .js or .mjs asset as origin plus path, then each
 * script hash, and every other directive is fixed text.
 */
#include "shell/csp.h"

namespace pel_shell {

std::string content_security_policy(std::string_view origin, std::span<const EmbeddedAsset> assets,
                                    std::span<const std::string_view> script_hashes) {
    std::string scripts = "script-src";
    for (const auto& a : assets) {
        if (!a.path.ends_with(".js") && !a.path.ends_with(".mjs")) continue;
        scripts += ' ';
        scripts += origin;
        scripts += a.path;
    }
    for (auto h : script_hashes) {
        scripts += ' ';
        scripts += h;
    }
    // With no script file and no hash the directive would stand bare; 'none' makes it refuse every
    // script. For example, only index.html and no hashes gives "script-src 'none'".
    if (scripts == "script-src") scripts += " 'none'";
    // Styles may be inline: the page's components set style attributes; a style cannot run code.
    return "default-src 'none'; " + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; media-src 'self';"
           " font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none';"
           " form-action 'none'; frame-ancestors 'none'";
}

}  // namespace pel_shell
