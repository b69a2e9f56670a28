"""Start-up probe: from `pelisto` started to the page's first paint, over several starts.

Usage: python3 bench/startup_probe.py build/release/app/pelisto [runs]
The program's start is its process start time (/proc); the first paint is the page's paint entry
on the same clock. The driver adds nothing to the figure: both ends are read from the program.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "e2e"))
from harness import Pelisto  # noqa: E402


def process_start_epoch_ms(pid):
    with open("/proc/stat") as f:
        btime = next(int(l.split()[1]) for l in f if l.startswith("btime"))
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return (btime + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000


def main():
    pelisto = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    figures = []
    for _ in range(runs):
        with Pelisto(pelisto) as p:
            s = p.start()
            paint = s.js("""
                const e = performance.getEntriesByType('paint');
                const first = e.find(x => x.name === 'first-contentful-paint') || e[0];
                return first ? performance.timeOrigin + first.startTime : null;""")
            if paint is None:
                print("no paint entry")
                continue
            figures.append(paint - process_start_epoch_ms(s.program_pid))
    figures.sort()
    print("start to first paint, ms:", " ".join(f"{f:.0f}" for f in figures),
          f"| median {figures[len(figures) // 2]:.0f}" if figures else "")


if __name__ == "__main__":
    main()
