/*
 * Shows a modal error box for a start that ends before any shell exists, initializing GTK on its
 * own, then drains pending events so the box closes.
 */
#include "shell/start_notice.h"

#include <gtk/gtk.h>

namespace pel_shell {

void show_start_notice(const std::string& title, const std::string& message, int& argc, char**& argv) {
    // Without a display it returns at once.
    if (!gtk_init_check(&argc, &argv)) return;
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                            message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace pel_shell
