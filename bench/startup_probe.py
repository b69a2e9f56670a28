"""Start-up probe: from `pelisto` started to the page's first paint, over several starts, and how
long the main loop went without serving anything on the way.

Usage: python3 bench/startup_probe.py [--bare] [--screen] [--language=CODE] [--env NAME=VALUE ...]
       [--pending=N [--held] --gate-fs=PEL_GATE_FS] build/release/app/pelisto [runs]
       [loop probe .so]
The loop probe defaults to build/release/bench/libpel_loop_probe.so beside the program's build;
without it only the paint figure is taken.

Each start gets what a desktop session has: a session bus with the accessibility bus already
running. Without a session bus (--bare, as the end-to-end tests run) the toolkit and the web view
start a bus themselves and wait for the accessibility bus, which costs the start several hundred
milliseconds that a desktop never pays.

The program's start is its process start time (/proc, in clock ticks since boot, turned into
wall-clock time through /proc/uptime: /proc/stat's btime is whole seconds only); the first paint
is the page's paint entry on the wall clock. The driver adds nothing to either figure: both ends
are read from the program. The loop figures come from the preloaded probe (bench/loop_probe.cpp):
when the loop first ran, and the longest gap between two runs of a 2 ms timer from then until
the first paint. The web process's processor time (WebKit's, read just after the paint) is the
page's own work and WebKit's start in that process, less moved by the machine's load than the wall.

With --language=CODE, each measured start is preceded by one that stores that interface language
as a user's pick, so that the measured one starts in it.

With --pending=N, each measured start finds about N entries of its delete journal pending on the
tests' gate volume (test_support/gate_fs, which needs root): before it, the same program scans N
pairs of copies there, deletes the copies and is killed at its first rename, which the volume
holds. With --held, the measured start meets that volume not answering any look at a file, as a
share whose server is gone: the journal's replay is held there for as long as the start is
measured. The count of entries is the journal's lines, whatever the build writes in them.

With --screen, every driven start is preceded by one without the driver, watched on the display by
bench/screen_probe.cpp until the window shows the page's text; both medians are printed. The
driver's automation session is set up during the start, so the driven figure can carry its cost.
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "e2e"))
from harness import Pelisto, _children, _end  # noqa: E402


def boot_epoch_ms():
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return (time.time() - uptime) * 1000


def process_start_epoch_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return boot_epoch_ms() + start_ticks * 1000 / os.sysconf("SC_CLK_TCK")


def start_session_bus():
    """A session bus with the accessibility bus started on it: (address, daemon's process id)."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1", "--nosyslog"],
                         capture_output=True, text=True, timeout=10, check=True).stdout.split()
    address, pid = out[0], int(out[1])
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.a11y.Bus.GetAddress"], env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
                   capture_output=True, timeout=10)
    return address, pid


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def web_process_cpu_ms(program_pid):
    """The processor time of the program's web process (WebKit's, a child of the program), or None."""
    for child in _children(program_pid):
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return cpu_ms(child)
        except OSError:
            continue
    return None


def loop_figures(path, start_ms, paint_ms):
    """(ms from start to the loop's first run, longest gap in ms before the paint, its end in ms)."""
    first, gap, gap_end = None, 0.0, None
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if parts[0] == "first":
                    first = int(parts[1]) / 1000
                elif parts[0] == "gap" and int(parts[1]) / 1000 <= paint_ms and int(parts[2]) / 1000 > gap:
                    gap, gap_end = int(parts[2]) / 1000, int(parts[1]) / 1000
    except OSError:
        return None
    if first is None:
        return None
    return first - start_ms, gap, (gap_end - start_ms) if gap_end else None


def journal_lines(p):
    try:
        with open(os.path.join(p.data_home, "com.tollbeck.pelisto", "delete-journal"), "rb") as f:
            return sum(1 for line in f if line.strip())
    except OSError:
        return 0


def pending_on_a_volume(p, count, env):
    """A volume of `count` pairs whose delete was killed at its first rename: the journal holds its
    entries, the files lie under their own names or one aside. Answers the volume."""
    from quit_e2e import end_server, pairs_on, scan_and_delete  # noqa: E402 - Pillow only here
    volume = p.slow_volume("pending")
    folder, copies, _, _ = pairs_on(volume, count)
    volume.set_gate("hold")
    s = p.start(slow=[volume], **env)
    scan_and_delete(p, s, volume, folder, copies)
    deadline = time.time() + 300
    while not volume.renames():
        if time.time() > deadline:
            raise RuntimeError("the delete made no rename")
        time.sleep(0.02)
    os.kill(s.program_pid, signal.SIGKILL)
    end_server(volume)
    volume.open_gate()
    for entry in p.drivers:
        if entry[1] is s:
            _end(entry[0])
            entry[1] = None
    # The killed program's web processes and the scan's work end before the measured start.
    time.sleep(3)
    return volume


def screen_start(p, pelisto, env):
    """ms from exec until the display shows the page, for a start without the driver; None if never."""
    watcher = os.path.join(os.path.dirname(os.path.dirname(pelisto)), "bench", "pel_screen_probe")
    proc = subprocess.Popen([watcher, pelisto], env=p.env(**env), stdout=subprocess.PIPE, text=True)
    program = None
    try:
        # The program writes its log to the same pipe.
        for line in proc.stdout:
            words = line.split()
            if len(words) == 2 and words[0] == "pid":
                program = int(words[1])
            elif len(words) == 2 and words[0] == "painted":
                return float(words[1]) if words[1] != "none" else None
        return None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if program:
            _end(program)


def main():
    argv = sys.argv[1:]
    bare = "--bare" in argv
    screen = "--screen" in argv
    language = next((a.split("=", 1)[1] for a in argv if a.startswith("--language=")), None)
    pending = int(next((a.split("=", 1)[1] for a in argv if a.startswith("--pending=")), "0"))
    held = "--held" in argv
    gate_fs = next((os.path.abspath(a.split("=", 1)[1]) for a in argv if a.startswith("--gate-fs=")), None)
    argv = [a for a in argv if a not in ("--bare", "--screen", "--held")
            and not a.startswith(("--language=", "--pending=", "--gate-fs="))]
    extra = {}
    while "--env" in argv:
        i = argv.index("--env")
        name, _, value = argv[i + 1].partition("=")
        extra[name] = value
        del argv[i:i + 2]
    pelisto = os.path.abspath(argv[0])
    runs = int(argv[1]) if len(argv) > 1 else 5
    probe = argv[2] if len(argv) > 2 else os.path.join(
        os.path.dirname(os.path.dirname(pelisto)), "bench", "libpel_loop_probe.so")
    probe = os.path.abspath(probe) if os.path.exists(probe) else None
    paints, cpus, web_cpus, loops, gaps, screens = [], [], [], [], [], []
    print(f"{'bare (no session bus)' if bare else 'desktop (session and accessibility bus running)'};"
          f" load average before: {os.getloadavg()}")
    if pending:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "e2e"))
    for _ in range(runs):
        bus = None if bare else start_session_bus()
        try:
            if screen:
                with Pelisto(pelisto) as p:
                    shown = screen_start(p, pelisto, dict(extra, DBUS_SESSION_BUS_ADDRESS=bus[0] if bus else None))
                print(f"shown  {shown:6.0f} ms on the screen, without the driver" if shown else "never shown")
                if shown:
                    screens.append(shown)
            with Pelisto(pelisto, gate_fs) as p, tempfile.NamedTemporaryFile(prefix="pel_loop_", suffix=".txt") as out:
                env = {"LD_PRELOAD": probe, "PEL_LOOP_PROBE_OUT": out.name} if probe else {}
                env["DBUS_SESSION_BUS_ADDRESS"] = bus[0] if bus else None
                env.update(extra)
                slow = []
                if pending:
                    volume = pending_on_a_volume(p, pending, {"DBUS_SESSION_BUS_ADDRESS": env["DBUS_SESSION_BUS_ADDRESS"]})
                    print(f"{journal_lines(p)} journal entries pending{', the volume held' if held else ''}")
                    if held:
                        volume.set_looks_gate("hold")
                    slow = [volume]
                if language:
                    s = p.start(DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
                    s.js("localStorage.setItem('pel-ui-language', arguments[0])", language)
                    p.stop(s)
                s = p.start(slow=slow, **env)
                # The driver answers at the load event, which may come before the first paint.
                paint = s.js_async("""
                    const t0 = Date.now();
                    (function look() {
                      const e = performance.getEntriesByType('paint');
                      const first = e.find(x => x.name === 'first-contentful-paint') || e[0];
                      const nav = performance.getEntriesByType('navigation')[0];
                      if (first) done([performance.timeOrigin, first.startTime,
                                       nav ? nav.responseEnd : null, nav ? nav.domInteractive : null,
                                       document.documentElement.lang]);
                      else if (Date.now() - t0 > 15000) done(null);
                      else setTimeout(look, 20);
                    })();""")
                if paint is None:
                    print("no paint entry")
                    continue
                origin, in_page, response, interactive, shown_language = paint
                if language and shown_language != language:
                    print(f"started in {shown_language!r}, not in {language!r}")
                    continue
                paint = origin + in_page
                start = process_start_epoch_ms(s.program_pid)
                paints.append(paint - start)
                cpus.append(cpu_ms(s.program_pid))  # read a little after the paint: an upper bound
                web_cpu = web_process_cpu_ms(s.program_pid)
                if web_cpu is not None:
                    web_cpus.append(web_cpu)
                line = f"paint {paint - start:6.0f} ms (page asked for at {origin - start:5.0f}"
                if response is not None and interactive is not None:
                    line += f", received +{response:3.0f}, parsed +{interactive:3.0f}"
                line += f", painted +{in_page:3.0f}) | program cpu {cpus[-1]:5.0f} ms"
                if web_cpu is not None:
                    line += f", web process cpu {web_cpu:5.0f} ms"
                figures = loop_figures(out.name, start, paint) if probe else None
                if figures:
                    loops.append(figures[0])
                    gaps.append(figures[1])
                    line += f" | loop first ran {figures[0]:5.0f} ms | longest gap {figures[1]:4.0f} ms"
                    if figures[2] is not None:
                        line += f" ending at {figures[2]:5.0f} ms"
                print(line)
        finally:
            if bus:
                os.kill(bus[1], signal.SIGTERM)
    if paints:
        print(f"median of {len(paints)}: start to first paint {statistics.median(paints):.0f} ms,"
              f" program cpu {statistics.median(cpus):.0f} ms", end="")
        if web_cpus:
            print(f", web process cpu {statistics.median(web_cpus):.0f} ms", end="")
        if gaps:
            print(f", start to the loop {statistics.median(loops):.0f} ms,"
                  f" longest loop gap before the paint {statistics.median(gaps):.0f} ms (max {max(gaps):.0f})", end="")
        print()
    if screens:
        print(f"median of {len(screens)} starts without the driver: start to the page on the screen"
              f" {statistics.median(screens):.0f} ms")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
