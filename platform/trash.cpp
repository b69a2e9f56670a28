#include "platform/trash.h"

#include "platform/files.h"
#include "platform/path_text.h"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <string>

namespace pel_platform {
namespace {

constexpr const char* kLeadIn = "Cannot move to trash: ";

Expected<std::filesystem::path> absolute_for_trash(const std::filesystem::path& path) {
    if (path.empty()) return unexpected(std::string(kLeadIn) + "empty path");
    std::filesystem::path absolute = path;
    if (path.is_relative()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec)
            return unexpected(std::string(kLeadIn) + "[Current working directory]: " +
                              files::os_error_text(ec.value()));
        absolute = cwd / path;
    }
    // "a/b/" names b: drop a trailing separator before taking the parent.
    std::filesystem::path trimmed = absolute;
    if (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
    if (!trimmed.has_relative_path())
        return unexpected(std::string(kLeadIn) + "path has no parent folder: " + path_text(path));
    const auto parent = files::canonical_path(trimmed.parent_path());
    if (!parent)
        return unexpected(std::string(kLeadIn) + path_text(trimmed.parent_path()) + ": " +
                          parent.error());
    return *parent / trimmed.filename();
}

}  // namespace

Status move_to_trash(const std::filesystem::path& path) {
    const auto absolute = absolute_for_trash(path);
    if (!absolute) return unexpected(absolute.error());
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(absolute->c_str()),
                                                           g_object_unref);
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error)) return {};
    std::string text = kLeadIn;
    text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return unexpected(text);
}

}  // namespace pel_platform
