#include "shell/csp.h"

namespace pel_shell {

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
    std::string scripts = "script-src 'self'";
    for (auto h : script_hashes) {
        scripts += ' ';
        scripts += h;
    }
    // Styles may be inline: the page's components set style attributes; a style cannot run code.
    return "default-src 'none'; " + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; media-src 'self';"
           " font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none';"
           " form-action 'none'; frame-ancestors 'none'";
}

}  // namespace pel_shell
