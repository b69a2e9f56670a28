// Start-up seen on the screen, without a driver: starts the program given on the command line and
// watches the display (DISPLAY) until the window shows the page, that is until the band where the
// first screen's heading lies is mostly light with dark text on it. Prints "pid <id>" at once and,
// when the page shows, "painted <ms>" counted from the fork before the program's exec, or
// "painted none" after 15 s. Used by bench/startup_probe.py --screen, which ends the program by
// its id.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Only the band is read, so that watching loads the display server little: a whole window read
// every few milliseconds slowed the program's own start.
bool page_shows(Display* display, Window root, int x0, int y0, int width, int height) {
    XImage* image = XGetImage(display, root, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    long light = 0, dark = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned long lum = (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
            if (lum > 200) ++light;
            else if (lum < 90) ++dark;
        }
    }
    XDestroyImage(image);
    // Before the window maps, the root is black; before the page paints, the view is blank.
    return light * 2 > static_cast<long>(width) * height && dark > 100;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pel_screen_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);  // not the program's
    const Window root = DefaultRootWindow(display);
    // The window in its default size at the top left corner, where a display without a window
    // manager puts it: the drop area's heading lies in this band.
    const int x0 = 300, y0 = 360, width = 400, height = 50;
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    std::printf("pid %d\n", pid);
    std::fflush(stdout);
    while (now_ms() - start < 15'000) {
        if (page_shows(display, root, x0, y0, width, height)) {
            std::printf("painted %.0f\n", now_ms() - start);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    std::printf("painted none\n");
    return 1;
}
