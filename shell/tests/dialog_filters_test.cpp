/*
 * Checks that `extension_pattern` turns an extension into a glob that ignores case and that a GTK
 * file filter built from such globs matches display names by whole extension.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "shell/dialog_filters.h"

namespace pel_shell {
namespace {

TEST(DialogFilters, ExtensionsMatchInAnyCase) {
    EXPECT_EQ(extension_pattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(extension_pattern("3gp"), "*.3[gG][pP]");
    // Digits stay as they are, each letter becomes a bracket pair of both cases, and glob
    // characters are bracketed so they match only themselves.
    EXPECT_EQ(extension_pattern("a*?["), "*.[aA][*][?][[]");
    GtkFileFilter* filter = gtk_file_filter_new();
    // Sinking the floating reference gives the test a reference of its own, which the unref at the
    // end releases.
    g_object_ref_sink(filter);
    for (const char* ext : {"jpg", "m2ts"}) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    const struct {
        const char* name;
        bool shown;
    } cases[] = {
        {"IMG_0001.JPG", true}, {"img_0001.jpg", true}, {"a.JpG", true}, {"clip.M2TS", true},
        {"a.jpeg", false},      {"jpg", false},         {"a.jpg.txt", false}, {"a.j*g", false},
    };
    for (const auto& c : cases) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = c.name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info) == TRUE, c.shown) << c.name;
    }
    g_object_unref(filter);
}

}  // namespace
}  // namespace pel_shell
