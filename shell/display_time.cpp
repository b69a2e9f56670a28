/*
 * Asks the X server for its current time when the window is an X11 window, and otherwise answers
 * GDK_CURRENT_TIME.
 */
#include "shell/display_time.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace pel_shell {

guint32 display_time_now(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
    if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
    (void)window;
    return GDK_CURRENT_TIME;
}

}  // namespace pel_shell
