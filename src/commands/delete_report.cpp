/*
 * Builds the program's wording for each refusal and picks a refusal's code from its reason. It
 * writes a finished report as compact JSON and logs the summary of a job. Paths and names that
 * come from disk pass through utf8_lossy before they reach a reason or a log line, so every string
 * here is valid UTF-8 text.
 */
#include "src/commands/delete_report.h"

#include <cstdio>

#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/json_writer.h"

namespace pel_app_lib {
namespace {

constexpr std::string_view kTarget = "pel_app_lib::commands";

// A text in double quotes with backslashes, quotes and control characters escaped by a
// backslash, as a debugging view of a list shows it.
void append_quoted(std::string_view text, std::string& out) {
    out.push_back('"');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char code[16];
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(code, sizeof code, "\\u{%x}", unsigned(c));
            out += code;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The C1 controls U+0080 to U+009F.
            std::snprintf(code, sizeof code, "\\u{%x}", unsigned(static_cast<unsigned char>(text[i + 1])));
            out += code;
            ++i;
        } else {
            out.push_back(char(c));
        }
    }
    out.push_back('"');
}

// At most `count` paths are listed. Five missing paths with count 3 give three quoted entries, and
// an empty list gives [].
std::string first_paths_list(const std::vector<std::string>& paths, size_t count) {
    std::string out = "[";
    for (size_t i = 0; i < paths.size() && i < count; ++i) {
        if (i > 0) out += ", ";
        append_quoted(pel_platform::utf8_lossy(paths[i]), out);
    }
    out.push_back(']');
    return out;
}

}  // namespace

std::string cannot_compare_reason(std::string_view error) {
    return "cannot compare the file with the scan: " + std::string(error) + " — not deleted";
}

std::string not_moved_aside_reason(std::string_view error) {
    return "the file could not be moved aside in its folder, so no copy of it could be proved: " + std::string(error) +
           " — not deleted";
}

std::string not_put_back_reason(std::string_view aside_name) {
    return "moved aside while it was checked and could not be put back: it is now " +
           pel_platform::utf8_lossy(aside_name) + " in its folder — not deleted";
}

std::string trash_entry_failed_reason(std::string_view error) {
    return "the Trash's record of the file could not be written: " + std::string(error) + " — not deleted";
}

std::string trash_move_failed_reason(std::string_view error) {
    return "the file could not be moved into the Trash: " + std::string(error) + " — not deleted";
}

std::string left_in_trash_reason(std::string_view trash_name) {
    return "moved into the Trash while it was checked and could not be put back, as its name is taken: it is now " +
           pel_platform::utf8_lossy(trash_name) + " in the Trash — not deleted";
}

// The reason is matched by exact text against the constants that trash_for_folder returns. A
// reason worded any other way, including the system's own text, falls through to trash-failed.
std::string_view trash_failure_code(std::string_view reason) {
    if (reason == kNoTrashReason) return delete_code::kNoTrash;
    if (reason == kTrashOtherVolumeReason) return delete_code::kTrashOtherVolume;
    return delete_code::kTrashFailed;
}

// The failure objects keep the order path, reason, code, and no white space is written anywhere.
void serialize_delete_report(const DeleteReport& report, std::string& out) {
    out += "{\"deleted\":";
    append_json_strings(report.deleted, out);
    out += ",\"permanent\":";
    append_json_strings(report.permanent, out);
    out += ",\"missing\":";
    append_json_strings(report.missing, out);
    out += ",\"failed\":[";
    for (size_t i = 0; i < report.failed.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"path\":";
        append_json_string(report.failed[i].path, out);
        out += ",\"reason\":";
        append_json_string(report.failed[i].reason, out);
        out += ",\"code\":";
        append_json_string(report.failed[i].code, out);
        out.push_back('}');
    }
    out += "]}";
}

void log_delete_summary(const DeleteReport& report) {
    // The number moved to the Trash is deleted minus permanent. This holds because every permanent
    // path is also listed in deleted.
    PEL_LOG_INFO(kTarget, "delete of marked files: {} moved to the Trash, {} removed permanently, {} missing, {} refused",
                 report.deleted.size() - report.permanent.size(), report.permanent.size(), report.missing.size(),
                 report.failed.size());
    if (!report.missing.empty())
        PEL_LOG_WARN(kTarget, "{} marked file(s) were already gone from disk; first: {}", report.missing.size(),
                     first_paths_list(report.missing, 3));
    if (!report.permanent.empty())
        PEL_LOG_WARN(kTarget, "{} file(s) deleted permanently: no Recycle Bin on a network share",
                     report.permanent.size());
    // Each refusal gets its own warning line with the full path, unlike the missing paths, which
    // are cut to the first three.
    for (const DeleteFailure& failure : report.failed)
        PEL_LOG_WARN(kTarget, "not deleted: {}: {}", pel_platform::utf8_lossy(failure.path), failure.reason);
}

void log_delete_not_handled(size_t not_handled) {
    PEL_LOG_WARN(kTarget, "delete of marked files cut short: {} not handled: the program was closing", not_handled);
}

}  // namespace pel_app_lib
