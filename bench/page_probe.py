"""The page's speed in the real window: what a user waits for, frame by frame.

Usage: python3 bench/page_probe.py build/release/app/pelisto-under-test [what ...] [--groups N]
                                   [--size WxH] [--compositing]
  what: paint, drop, results (all three when none is given)
  --groups N     groups of four copies for the results (5000: 20,000 photos)
  --size WxH     the window's size (1280x800)
  --compositing  let the web view composite (the end-to-end harness turns that off under Xvfb)

It starts the release build's test program (pelisto-under-test: the shipped code, with dialogs a
test can answer) through the end-to-end harness (its own Xvfb, WebKitWebDriver) and prints
figures; it asserts nothing. Frames are the gaps between requestAnimationFrame callbacks.
Without compositing the web view paints right after a frame's callbacks, in the same task, so a
task posted from the first callback after a change runs once the change is painted: that is when
an action or the first group counts as shown.

- paint: a plain box of text scrolled 300 px a frame, to see what painting alone costs;
- drop: 10,000 paths dropped as the shell delivers them (its drag-drop event), then the source
  list scrolled;
- results: a real exact scan of N groups of four identical photos (tiny JPEGs made here): the
  groups arrive as the back end sends them ("scan-group" events, then the scan's answer). Then the
  first groups' delay, scroll frames in each view mode, Auto Mark, a selection rule, and the JSON
  and CSV export (the save dialog answered by PELISTO_TEST_DIALOG_ANSWER, which only
  pelisto-under-test reads).
"""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "e2e"))
from harness import Pelisto  # noqa: E402
import page_e2e  # noqa: E402

# A frame clock and, where the web view has them, long tasks.
CLOCK = """
    const c = window.__clock = { gaps: [], long: [], running: true, t0: performance.now() };
    let last = performance.now();
    const tick = (t) => { c.gaps.push(t - last); last = t; if (c.running) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    if (window.PerformanceObserver && (PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
      c.observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) c.long.push(e.duration); });
      c.observer.observe({ entryTypes: ['longtask'] });
    }"""
STOP_CLOCK = """
    const c = window.__clock; c.running = false; if (c.observer) c.observer.disconnect();
    return { gaps: c.gaps.slice(1), long: c.long, ms: performance.now() - c.t0 };"""

# Scrolls `scroller` (a selector) by `step` px each frame for `frames` frames, then jumps to the end.
SCROLL = """
    const [selector, step, frames] = arguments;
    const el = document.querySelector(selector);
    el.scrollTop = 0;
    const gaps = [], jump = [];
    let last = performance.now();
    const tick = (t) => {
      gaps.push(t - last); last = t;
      el.scrollTop += step;
      if (gaps.length < frames) { requestAnimationFrame(tick); return; }
      el.scrollTop = el.scrollHeight;
      let l = performance.now();
      const after = (u) => { jump.push(u - l); l = u;
        if (jump.length < 8) requestAnimationFrame(after);
        else done({ gaps: gaps.slice(1), jump, nodes: el.querySelectorAll('*').length }); };
      requestAnimationFrame(after);
    };
    requestAnimationFrame(tick);"""

# Clicks the element that `find` answers and times the click's own work and the frames after it.
CLICK_TIMED = """
    const element = (() => { FIND })();
    const t0 = performance.now();
    element.click();
    const sync = performance.now() - t0;
    requestAnimationFrame(() => setTimeout(() => done({ sync, painted: performance.now() - t0 }), 0));"""


def by_text(tag, text):
    return (f"return [...document.querySelectorAll('{tag}')]"
            f".find(e => e.textContent.trim() === {json.dumps(text)})")


def frames(figures, limit):
    gaps = sorted(figures["gaps"])
    if not gaps:
        return "no frames"
    line = (f"longest {gaps[-1]:.0f} ms, median {statistics.median(gaps):.0f} ms, "
            f"{sum(g > limit for g in gaps)} of {len(gaps)} over {limit} ms")
    if figures.get("long"):
        line += f"; long tasks: {len(figures['long'])}, longest {max(figures['long']):.0f} ms"
    return line


def wait_for(s, script, what, timeout=60.0, *args):
    # The end-to-end tests' poll, with a longer default: a scan of thousands of groups is slow.
    return page_e2e.wait_for(s, script, what, timeout, *args)


def set_size(s, size):
    s.call("POST", "/window/rect", {"width": size[0], "height": size[1]})
    wait_for(s, "return innerWidth === arguments[0] && innerHeight === arguments[1]", "the window's size", 5,
             size[0], size[1])


def probe_paint(p, env, size):
    s = p.start(**env)
    set_size(s, size)
    types = s.js("return (PerformanceObserver.supportedEntryTypes || []).join(' ')")
    print(f"-- painting: a plain box of text, window {size[0]}x{size[1]}; performance entry types: {types}")
    s.js("""
        const box = document.createElement('div');
        box.id = 'probe-box';
        box.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:99;font:14px sans-serif';
        box.textContent = Array.from({ length: 3000 }, (_, i) => 'line ' + i + ' of a plain box of text').join('\\n');
        box.style.whiteSpace = 'pre';
        document.body.appendChild(box);""")
    time.sleep(0.3)
    print(f"plain text, 300 px a frame: {frames(s.js_async(SCROLL, '#probe-box', 300, 60), 50)}")
    s.js("document.getElementById('probe-box').style.cssText += ';inset:auto;top:0;left:0;width:400px;height:300px'")
    time.sleep(0.3)
    print(f"the same in a 400x300 box: {frames(s.js_async(SCROLL, '#probe-box', 300, 60), 50)}")
    p.stop(s)


def probe_drop(p, env, size, count=10_000):
    folder = os.path.join(p.root, "many")
    os.makedirs(folder)
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"photo_{i:05}.jpg")
        with open(path, "wb") as f:
            f.write(b"x" * (i % 7 + 1))
        paths.append(path)
    s = p.start(**env)
    set_size(s, size)
    print(f"-- drop of {count} paths, window {size[0]}x{size[1]}")
    for attempt in range(2):
        if attempt:
            s.js("document.querySelector('[data-testid=source-table] button[title=\"Clear all\"]').click()")
            wait_for(s, "return document.querySelector('[data-testid=drop-zone]')", "the cleared list")
            time.sleep(0.3)
        s.js(CLOCK)
        s.js("window.__pelisto.emit('drag-drop', { paths: arguments[0] })", paths)
        wait_for(s, "const t = localStorage.getItem('pel-sources');"
                    "return t && JSON.parse(t).state.files.length === arguments[0]", "the paths listed", 60, count)
        time.sleep(0.3)
        added = s.js(STOP_CLOCK)
        print(f"drop {attempt + 1}: listed within {added['ms']:.0f} ms; {frames(added, 100)}")
    scrolled = s.js_async(SCROLL, "[data-testid=source-table] .overflow-auto", 360, 60)
    print(f"source list, 360 px a frame: {frames(scrolled, 50)}; jump to the end: "
          f"{frames({'gaps': scrolled['jump']}, 50)}; {scrolled['nodes']} elements in the list")
    p.stop(s)


def jpeg_variants(work):
    """Eight small JPEGs of different colours, made with cjpeg from plain PPM pictures."""
    out = []
    for v in range(8):
        width, height = 160, 120
        pixels = bytearray()
        for y in range(height):
            for x in range(width):
                pixels += bytes(((x * 3 + v * 40) % 256, (y * 2 + v * 25) % 256, (x + y + v * 60) % 256))
        ppm = os.path.join(work, f"v{v}.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (width, height) + pixels)
        out.append(subprocess.run(["cjpeg", "-quality", "80", ppm], capture_output=True, check=True).stdout)
    return out


def make_groups(root, groups):
    """`groups` groups of four identical photos: a JPEG and, after its end, the group's own bytes."""
    variants = jpeg_variants(root)
    tree = os.path.join(root, "scan")
    for g in range(groups):
        folder = os.path.join(tree, f"album {g // 250:02}")
        os.makedirs(folder, exist_ok=True)
        data = variants[g % 8] + b"group %07d" % g
        for f in range(4):
            with open(os.path.join(folder, f"IMG_{g:05}_{f}.jpg"), "wb") as out:
                out.write(data)
    return tree


def timed_click(s, find):
    return s.js_async(CLICK_TIMED.replace("FIND", find))


def probe_results(p, env, size, groups):
    tree = make_groups(p.root, groups)
    report = os.path.join(p.root, "report.out")
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps(report), **env)
    set_size(s, size)
    print(f"-- results of {groups} groups / {groups * 4} photos, window {size[0]}x{size[1]}")
    s.js("window.__pelisto.emit('drag-drop', { paths: [arguments[0]] })", tree)
    wait_for(s, "return document.querySelector('[data-testid=source-table] td[title]')", "the folder listed")
    s.js("[...document.querySelectorAll('label')].find(l => l.textContent.trim() === 'Exact Match')"
         ".querySelector('input').click()")
    # The probe's own listener comes before the page's: it sees each group's arrival first, and
    # the first group's title in the groups area is timed to the frame after it.
    s.js_async("""
        const probe = window.__scan = { count: 0, first: null, shown: null, painted: null, progress: 0 };
        const seen = () => {
          if (probe.shown === null && document.querySelector('[data-testid=groups-area] h3')) {
            probe.shown = performance.now();
            requestAnimationFrame(() => setTimeout(() => { probe.painted = performance.now(); }, 0));
          }
        };
        new MutationObserver(seen).observe(document.body, { childList: true, subtree: true });
        window.__pelisto.listen('scan-progress', () => { probe.progress++; });
        window.__pelisto.listen('scan-group', () => {
          if (probe.count++ === 0) probe.first = performance.now();
        }).then(() => done());""")
    s.js(CLOCK)
    started = time.time()
    shown = timed_click(s, by_text("button", "Scan"))
    print(f"Scan pressed: the click's own work {shown['sync']:.0f} ms, the results screen painted "
          f"{shown['painted']:.0f} ms after the click")
    wait_for(s, "return window.__scan.count > 0 && !" + by_text("button", "Stop").replace("return ", "")
             + " && document.body.innerText.includes('Duplicate Photos found : ' + arguments[0])",
             "the scan's end", 600, groups * 3)
    streamed = s.js(STOP_CLOCK)
    scan = s.js("return window.__scan")
    print(f"scan: {time.time() - started:.1f} s to the answer, {scan['count']} group events, "
          f"{scan['progress']} progress events; first group "
          f"drawn {scan['shown'] - scan['first']:.0f} ms after its event, painted "
          f"{scan['painted'] - scan['first']:.0f} ms after it")
    print(f"frames while the groups streamed in: {frames(streamed, 100)}")
    time.sleep(0.5)

    for mode, label in [("large", "Large icons"), ("small", "Small icons"), ("table", "Table")]:
        s.js(f"document.querySelector('button[title=\"{label}\"]').click()")
        time.sleep(0.4)
        scrolled = s.js_async(SCROLL, "[data-testid=groups-area]", 300, 90)
        print(f"{mode}: scroll 300 px a frame: {frames(scrolled, 50)}; jump to the end: "
              f"{frames({'gaps': scrolled['jump']}, 50)}; {scrolled['nodes']} elements drawn")
    s.js("document.querySelector('button[title=\"Large icons\"]').click()")
    time.sleep(0.4)

    def action(name, find):
        s.js(CLOCK)
        t = timed_click(s, find)
        long = s.js(STOP_CLOCK)["long"]
        extra = f", long tasks {', '.join(f'{x:.0f}' for x in long)} ms" if long else ""
        print(f"{name}: the click's own work {t['sync']:.0f} ms, painted {t['painted']:.0f} ms after the click{extra}")

    for _ in range(2):
        action("UnMark all", by_text("button", "UnMark all"))
        action("Auto Mark", by_text("button", "Auto Mark"))
    for rule in ["Keep Newest", "Keep Largest"]:
        s.js(by_text("button", "Selection Assistant") + ".click()")
        wait_for(s, by_text("[role=menu] button", rule), "the menu")
        action(rule, by_text("[role=menu] button", rule))
    action("a mark on a card", "return document.querySelector('[data-testid=photo-card] input')")

    for fmt, label in [("json", "Export as JSON"), ("csv", "Export as CSV")]:
        if os.path.exists(report):
            os.remove(report)
        s.js(by_text("button", "Export Report") + ".click()")
        wait_for(s, by_text("[role=menu] button", label), "the menu")
        s.js(CLOCK)
        t0 = time.time()
        s.js(by_text("[role=menu] button", label) + ".click()")
        size_seen, stable_since = -1, None
        while time.time() - t0 < 30:
            current = os.path.getsize(report) if os.path.exists(report) else -1
            if current > 0 and current == size_seen:
                if stable_since and time.time() - stable_since > 0.2:
                    break
            else:
                size_seen, stable_since = current, time.time()
            time.sleep(0.005)
        written = stable_since - t0
        clock = s.js(STOP_CLOCK)
        print(f"export {fmt}: {size_seen / 1e6:.1f} MB written {written * 1000:.0f} ms after the click; "
              f"frames meanwhile: {frames(clock, 100)}")
    p.stop(s)


def main():
    argv = sys.argv[1:]
    pelisto = os.path.abspath(argv.pop(0))
    groups, size, env, what = 5000, (1280, 800), {}, []
    while argv:
        a = argv.pop(0)
        if a == "--groups":
            groups = int(argv.pop(0))
        elif a == "--size":
            size = tuple(int(x) for x in argv.pop(0).split("x"))
        elif a == "--compositing":
            env["WEBKIT_DISABLE_COMPOSITING_MODE"] = None
        else:
            what.append(a)
    what = what or ["paint", "drop", "results"]
    print(f"load average before: {os.getloadavg()}; "
          f"compositing {'on' if 'WEBKIT_DISABLE_COMPOSITING_MODE' in env else 'off'}")
    for part, run in [("paint", lambda p: probe_paint(p, env, size)), ("drop", lambda p: probe_drop(p, env, size)),
                      ("results", lambda p: probe_results(p, env, size, groups))]:
        if part in what:
            with Pelisto(pelisto) as world:
                run(world)
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
