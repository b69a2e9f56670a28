"""Starts an unpacked package's program in Xvfb, as a user would from the menu, and checks that
it reaches its first paint and that its decode worker is the one the package put beside it.

Usage: python3 scripts/package_start.py ROOT   (ROOT: the folder the .deb was unpacked into)
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "e2e"))
from harness import Pelisto, _children  # noqa: E402

FIRST_PAINT = """
    const t0 = Date.now();
    (function look() {
      if (performance.getEntriesByType('paint').length) done(true);
      else if (Date.now() - t0 > 30000) done(false);
      else setTimeout(look, 20);
    })();"""


def main():
    root = os.path.abspath(sys.argv[1])
    program = os.path.join(root, "usr", "bin", "pelisto")
    worker = os.path.join(root, "usr", "libexec", "pelisto", "pelisto-decode-worker")
    failures = []
    with Pelisto(program) as p:
        folder = os.path.join(p.root, "photos")
        os.makedirs(folder)
        photo = os.path.join(folder, "photo.jpg")
        subprocess.run(["convert", "-size", "96x64", "plasma:", photo], check=True, timeout=60)
        s = p.start()
        if not s.js_async(FIRST_PAINT):
            failures.append("the page was never painted")
        # A blurry scan decodes every photo in a worker: the program's child from the package.
        params = {"folders": [{"path": folder, "includeSubfolders": True, "enabled": True}], "files": [],
                  "fileScope": "photos", "comparisonMethod": "exact", "accuracy": "medium", "matchingLevel": 60,
                  "bitmapSize": 64, "timeInterval": 30, "gps": 5, "includeRotated": False,
                  "includeFlipped": False}
        outcome, answer = s.invoke("scan_blurry", {"params": params})
        if outcome != "ok" or [r.get("path") for r in answer] != [photo]:
            failures.append(f"the blurry scan answered {outcome}: {json.dumps(answer)[:300]}")
        workers = set()
        for pid in _children(s.program_pid):
            try:
                workers.add(os.readlink(f"/proc/{pid}/exe"))
            except OSError:
                pass
        if worker not in workers:
            failures.append(f"no worker from {worker} among the program's children: {sorted(workers)}")
        time.sleep(0.2)
        with open(p.log_file, errors="replace") as f:
            log = f.read()
        if "decode workers unavailable" in log:
            failures.append("the program decoded without its worker: "
                            + next(line for line in log.splitlines() if "decode workers unavailable" in line))
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{3 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
