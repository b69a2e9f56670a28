"""Two builds of `pelisto` side by side: started in turn through the start-up probe, one start each
per pair, the first of each pair alternating, so that a change of the machine's load meets both.

Usage: python3 bench/startup_pairs.py BEFORE AFTER [pairs] [probe options such as --bare, --language=de]
       [--before:OPTION ...] [--after:OPTION ...]
BEFORE and AFTER are programs as the probe takes them (each with its build's bench/ beside app/).
An option written --before:--held (or --after:--held) goes to that program's starts alone.
Prints each start, then per program the medians of the start to the first paint, of the page's
part (asked for to painted) and of the web process's processor time up to the paint (less moved by
other work on the machine than the wall figures), the median of the pairs' ratios of the start to
the paint (after / before), and the load.
"""

import os
import re
import statistics
import subprocess
import sys

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "startup_probe.py")
LINE = re.compile(r"paint\s+(\d+) ms \(page asked for at\s+(-?\d+).*painted \+\s*(\d+)\)")
WEB_CPU = re.compile(r"web process cpu\s+(\d+) ms")


def side_options(options, side):
    """The options of every start, and those given to `side` ("before" or "after") alone."""
    out = []
    for option in options:
        if option.startswith(("--before:", "--after:")):
            named, _, option = option[2:].partition(":")
            if named != side:
                continue
        out.append(option)
    return out


def start(program, options):
    """(start to paint, page asked for, asked for to painted, web process cpu or -1) in ms, or None."""
    out = subprocess.run([sys.executable, PROBE, *options, program, "1"], capture_output=True, text=True,
                         timeout=900).stdout
    found = LINE.search(out)
    if not found:
        return None
    cpu = WEB_CPU.search(out)
    return (*(int(x) for x in found.groups()), int(cpu.group(1)) if cpu else -1)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = [a for a in sys.argv[1:] if a.startswith("--")]
    before, after = args[0], args[1]
    pairs = int(args[2]) if len(args) > 2 else 7
    figures = {before: [], after: []}
    ratios = []
    print(f"load average before: {os.getloadavg()}")
    for i in range(pairs):
        order = [before, after] if i % 2 == 0 else [after, before]
        got = {}
        for program in order:
            got[program] = start(program, side_options(options, "before" if program == before else "after"))
            print(f"pair {i + 1} {'before' if program == before else 'after '}: {got[program]}"
                  f" load {os.getloadavg()[0]:.1f}", flush=True)
        if got[before] and got[after]:
            for program in order:
                figures[program].append(got[program])
            ratios.append(got[after][0] / got[before][0])
    for name, program in [("before", before), ("after", after)]:
        runs = figures[program]
        if not runs:
            continue
        paints = [r[0] for r in runs]
        print(f"{name}: start to paint median {statistics.median(paints):.0f} ms"
              f" ({min(paints)}-{max(paints)}), page asked for {statistics.median(r[1] for r in runs):.0f} ms,"
              f" asked for to painted {statistics.median(r[2] for r in runs):.0f} ms,"
              f" web process cpu {statistics.median(r[3] for r in runs):.0f} ms, {len(runs)} starts")
    if ratios:
        print(f"after / before, median of {len(ratios)} pairs: {statistics.median(ratios):.3f}"
              f" ({min(ratios):.3f}-{max(ratios):.3f})")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
