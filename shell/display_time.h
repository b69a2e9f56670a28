// The display server's time now, for a request that no input event carries (a hand-over from a
// second start). Kept apart: the X11 headers define names that clash with ours.
#pragma once

#include <gdk/gdk.h>

namespace pel_shell {

// GDK_CURRENT_TIME where the display has no time of its own to give (not X11, no window).
guint32 display_time_now(GdkWindow* window);

}  // namespace pel_shell
