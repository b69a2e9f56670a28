// Preloaded into `pelisto` by bench/startup_probe.py (LD_PRELOAD); never linked into the program.
// A 2 ms timer on the default main context notes when the loop first ran and every gap between two
// of its runs longer than 10 ms, as lines "first <epoch µs>" and "gap <end epoch µs> <µs>" in the
// file named by PEL_LOOP_PROBE_OUT. A gap is time in which the loop served nothing at the
// priority of input and drawing. Other programs of the same environment (the driver, the web
// processes) are left alone.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* out = nullptr;
gint64 last = 0;

gboolean tick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    if (!last) {
        std::fprintf(out, "first %lld\n", static_cast<long long>(g_get_real_time()));
    } else if (now - last > 10'000) {
        std::fprintf(out, "gap %lld %lld\n", static_cast<long long>(g_get_real_time()),
                     static_cast<long long>(now - last));
    }
    std::fflush(out);
    last = now;
    return G_SOURCE_CONTINUE;
}

bool is_pelisto() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    const char* base = std::strrchr(exe, '/');
    return std::strcmp(base ? base + 1 : exe, "pelisto") == 0;
}

__attribute__((constructor)) void install() {
    const char* path = std::getenv("PEL_LOOP_PROBE_OUT");
    if (!path || !is_pelisto()) return;
    out = std::fopen(path, "w");
    if (!out) return;
    g_timeout_add(2, &tick, nullptr);
}

}  // namespace
