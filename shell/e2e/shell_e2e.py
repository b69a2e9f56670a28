"""End-to-end cases of the window shell. Usage: shell_e2e.py <pelisto-under-test> <case>; ctest runs
each case. The program is the test build of harness.py: its dialogs and zoom keys only differ."""

import fcntl
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import DragSource  # noqa: E402
from harness import STARTUP_LIMIT, run_case  # noqa: E402
from xinput import XInput  # noqa: E402

SHOTS = os.environ.get("PELISTO_E2E_SHOTS", "/tmp/shell")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def window_sizes(p):
    s = p.start()
    check(s.rect()["width"] == 1280 and s.rect()["height"] == 800, f"initial size {s.rect()}")
    check(s.js("return [innerWidth, innerHeight]") == [1280, 800], "content area 1280×800")
    os.makedirs(SHOTS, exist_ok=True)
    p.screenshot(os.path.join(SHOTS, "e2e-window.png"))
    # Below the minimum the window stops at 900×600; above it, it follows.
    s.call("POST", "/window/rect", {"width": 500, "height": 400})
    r = s.rect()
    check(r["width"] >= 900 and r["height"] >= 600, f"shrunk below the minimum: {r}")
    s.call("POST", "/window/rect", {"width": 1000, "height": 700})
    r = s.rect()
    check((r["width"], r["height"]) == (1000, 700), f"resize above the minimum: {r}")


def page_and_fallbacks(p):
    s = p.start()
    check(s.js("return document.title") == "Pelisto", "title")
    # Every request path that names no file of the table answers the page.
    texts = s.js_async("""
        Promise.all(['/', '/index.html', '/index', '/no/such/file.js', '/assets/'].map(u =>
            fetch(u).then(r => r.text().then(t => [r.status, r.headers.get('content-type'), t]))))
          .then(done, e => done(String(e)));""")
    check(isinstance(texts, list), f"fetch failed: {texts}")
    first = texts[0]
    for status, ctype, text in texts:
        check(status == 200 and ctype.startswith("text/html") and text == first[2], f"fallback {status} {ctype}")
    # The policy is in force: a script the build does not carry never runs.
    ran = s.js_async("""
        window.__injected = false;
        const el = document.createElement('script');
        el.textContent = 'window.__injected = true';
        document.head.appendChild(el);
        setTimeout(() => done(window.__injected), 200);""")
    check(ran is False, "an inline script ran despite the policy")


def zoom_probe(s):
    # Page zoom shows in the CSS size of the view (the device pixel ratio stays 1 here).
    return s.js("return [innerWidth, innerHeight, devicePixelRatio]")


def ctrl_wheel_does_not_zoom(p):
    # The same real input goes first to a window whose zoom the test build's switch turns on: it
    # must zoom there, or the input never reached the view and the second half would prove nothing.
    for allowed in (True, False):
        s = p.start(PELISTO_TEST_ZOOM_HOTKEYS="1" if allowed else None)
        r = s.rect()
        x, y = r["x"] + 500, r["y"] + 300
        before = zoom_probe(s)
        with XInput(p.display) as xi:
            xi.ctrl_wheel(x, y, 3, up=True)
            time.sleep(0.5)
            wheel = zoom_probe(s)
            xi.key("Control_L", True)
            for _ in range(2):
                xi.key("equal", True, 0)
                xi.key("equal", False)
            xi.key("Control_L", False)
            time.sleep(0.5)
            keys = zoom_probe(s)
        if allowed:
            check(wheel[0] < before[0] and wheel[1] < before[1], f"Ctrl+wheel did not zoom when allowed: {before} -> {wheel}")
            check(keys[0] < wheel[0], f"Ctrl+= did not zoom when allowed: {wheel} -> {keys}")
        else:
            check(wheel == before, f"Ctrl+wheel zoomed: {before} -> {wheel}")
            check(keys == before, f"Ctrl+= zoomed: {before} -> {keys}")
        p.stop(s)


DRAG_EVENTS = ["drag-enter", "drag-over", "drag-leave", "drag-drop"]


def drag_events_and_drop_adds_folders(p):
    trip = os.path.join(p.root, "Trip")
    html = os.path.join(p.root, "<img src=x onerror=alert(1)>")
    for folder in (trip, html):
        os.makedirs(folder)
        with open(os.path.join(folder, "a.jpg"), "wb") as f:
            f.write(b"\xff\xd8\xff" + b"0" * 64)
    s = p.start()
    wait_for(lambda: s.js("return !!document.querySelector('[data-testid=drop-zone]')"), "the drop zone")
    s.js_async("""
        window.__drags = [];
        window.alert = () => { window.__alerted = true; };
        Promise.all(arguments[0].map(ev => window.__pelisto.listen(ev, e => window.__drags.push([ev, e.payload]))))
          .then(() => done(true));""", DRAG_EVENTS)

    def events():
        return s.js("return window.__drags")

    def highlighted():
        return s.js("return document.querySelector('[data-testid=drop-zone]').className.includes('border-accent')")

    r = s.rect()
    source = DragSource(p, r["x"] + r["width"] + 40, r["y"] + 100, [trip, html])
    sx, sy = source.centre
    tx, ty = r["x"] + 400, r["y"] + 300
    with XInput(p.display) as xi:
        # Press on the source, pass the drag threshold, then carry the drag over the window.
        xi.move(sx, sy)
        xi.button(1, True, 0.1)
        xi.glide(sx, sy, sx - 30, sy, steps=6)
        xi.glide(sx - 30, sy, tx, ty, steps=30)
        # The source sends each position after the answer to the last one: under load the page
        # hears the final position a while after the pointer got there.
        # The last event may be the enter itself when the paths came after the last move.
        at_target = {"x": tx - r["x"], "y": ty - r["y"]}

        def reached(after=0):
            got = events()
            return len(got) > after and got[-1][0] in ("drag-enter", "drag-over") and got[-1][1]["position"] == at_target

        settle(xi, tx, ty, reached, events)
        got = events()
        check(got[0][0] == "drag-enter" and got[0][1]["paths"] == [trip, html], f"enter: {got[:1]}")
        check(0 <= got[0][1]["position"]["x"] < r["width"], f"enter position {got[0][1]}")
        check(all(e[0] == "drag-over" for e in got[1:]), f"events while over: {[e[0] for e in got]}")
        check(highlighted(), "no highlight while a drag is over the window")
        p.screenshot(os.path.join(SHOTS, "e2e-drag-over.png"))

        # Out of the window without dropping: leave, and the highlight goes.
        xi.glide(tx, ty, r["x"] + r["width"] + 20, ty, steps=15)
        wait_for(lambda: events()[-1][0] == "drag-leave", "drag-leave")
        check(events()[-1] == ["drag-leave", None], f"leave: {events()[-1]}")
        wait_for(lambda: not highlighted(), "the highlight off after the leave")
        p.screenshot(os.path.join(SHOTS, "e2e-drag-left.png"))

        # Back in and dropped: one more enter, then the drop with the paths and no leave between.
        mark = len(events())
        xi.glide(r["x"] + r["width"] + 20, ty, tx, ty, steps=15)
        settle(xi, tx, ty, lambda: reached(mark), events)
        xi.button(1, False)
        check(source.wait_end(), "the drag never ended")
        wait_for(lambda: events()[-1][0] == "drag-drop", "drag-drop")
        tail = [e[0] for e in events()[mark:]]
        check(tail[0] == "drag-enter" and "drag-leave" not in tail, f"events of the second pass: {tail}")
        check(events()[-1] == ["drag-drop", {"paths": [trip, html], "position": {"x": tx - r["x"], "y": ty - r["y"]}}],
              f"drop: {events()[-1]}")

    # The page inspected the dropped folders and lists them; the one named like markup as text.
    listed = lambda: s.js("return [...document.querySelectorAll('[title]')].map(e => e.getAttribute('title'))")
    wait_for(lambda: trip in listed() and html in listed(), "the dropped folders in the sources list")
    check(s.js("return document.body.innerText.includes(arguments[0])", html), "the markup name shown as text")
    check(s.js("return [...document.images].filter(i => i.getAttribute('src') === 'x').length") == 0,
          "the folder name became an element")
    check(s.js("return window.__alerted === undefined"), "the folder name ran a script")
    check(not highlighted_table(s), "the highlight stays on after the drop")
    p.screenshot(os.path.join(SHOTS, "e2e-drop-added.png"))


def settle(xi, x, y, reached, events):
    """Holds the drag at (x, y) until the page heard that position. A source sends a move only
    after the answer to the one before, and may never send the last one of a quick glide; a
    hand's small moves make it send the position where the pointer rests."""
    deadline = time.time() + 15
    while not reached():
        if time.time() > deadline:
            raise AssertionError(f"the drag never reported ({x}, {y}): {events()[-3:]}")
        xi.move(x + 1, y, 0.05)
        xi.move(x, y, 0.3)


def highlighted_table(s):
    return s.js("return !!document.querySelector('.border-accent.border-dashed')")


def wait_for(predicate, what, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")


def second_start_hands_over(p):
    s = p.start()
    s.js("localStorage.setItem('marker', 'first')")
    status, out, err = p.run_direct(["/some/file.jpg"])
    check(status == 0, f"second start ended with {status}: {err}")
    check("started" not in out, "the second start went on starting")
    # The first instance is still there, shown, its page untouched by the arguments.
    check(s.js("return [document.visibilityState, location.href]") == ["visible", "app://localhost/index.html"],
          "first window after the handover")
    check(s.js("return document.hasFocus()") is True, "first window has the focus")


def second_start_brings_the_window_forward(p):
    s = p.start()
    r = s.rect()
    with XInput(p.display) as xi:
        # The user's last input in the window, then another program takes the focus after it.
        xi.move(r["x"] + 600, r["y"] + 400)
        xi.click(1, 0.3)
        other = DragSource(p, r["x"] + r["width"] + 40, r["y"] + 100, [p.home])
        info = subprocess.run(["xwininfo", "-display", p.display, "-name", "drag source"], capture_output=True,
                              text=True).stdout
        xi.focus(int(info.split("Window id: ")[1].split()[0], 16))
        wait_for(lambda: s.js("return document.hasFocus()") is False, "the focus on the other program")
        check(other.proc.poll() is None, "the other program ended")
    # A focus request older than the other program's would be refused by the display.
    status, _, err = p.run_direct(["/some/file.jpg"])
    check(status == 0, f"second start ended with {status}: {err}")
    wait_for(lambda: s.js("return document.hasFocus()") is True, "the focus back on the window", 5)


def local_storage_survives_restart(p):
    s = p.start()
    s.js("localStorage.setItem('pel-sources', '{\"kept\":true}')")
    p.stop(s)
    s = p.start()
    check(s.js("return localStorage.getItem('pel-sources')") == '{"kept":true}', "local storage lost")


def log_rule(p):
    os.makedirs(os.path.dirname(p.log_file), exist_ok=True)
    with open(p.log_file, "w") as f:
        f.write("x" * 499_989 + "\n")
    s = p.start()
    deadline = time.time() + 5
    while time.time() < deadline and os.path.getsize(p.log_file) == 499_990:
        time.sleep(0.05)
    with open(p.log_file) as f:
        # The journal's replay runs beside the window and may tell its end at any moment.
        lines = [line for line in f.read().splitlines() if "the delete journal's replay ended" not in line]
    check(len(lines) == 1 and lines[0].endswith("[INFO][pel_shell] Pelisto 1.0.0 started"), f"log: {lines[:3]}")
    check(lines[0][0] == "[" and lines[0][11:13] == "][", "date part")
    del s


def commands_by_exact_name(p):
    s = p.start()
    cases = [
        ("nope", {}, ["err", "Command nope not found"]),
        ("Scan", {}, ["err", "Command Scan not found"]),
        ("scan ", {}, ["err", "Command scan  not found"]),
        ("scan", {}, ["err", "invalid args `params` for command `scan`: command scan missing required key params"]),
        ("delete_marked", {"paths": "/tmp/x"},
         None),  # the reader's message: checked by its prefix below
        ("cancel_scan", {"any": 1}, ["ok", None]),
        ("left_aside", {"any": 1}, ["ok", []]),
        ("dismiss_left_aside", {"key": "/nowhere .pelisto-aside-1-0-1"}, ["err", "no such file left aside"]),
        ("left-aside", {}, ["err", "Command left-aside not found"]),
    ]
    for cmd, args, expected in cases:
        got = s.invoke(cmd, args)
        if expected is None:
            check(got[0] == "err" and got[1].startswith("invalid args `paths` for command `delete_marked`: "),
                  f"{cmd}: {got}")
        else:
            check(got == expected, f"{cmd}: {got} != {expected}")


def shell_operations_refused(p):
    s = p.start()
    title = s.call("GET", "/title")
    for op in ["plugin:window|set_title", "plugin:window|close", "plugin:fs|read_text_file",
               "plugin:opener|open_url", "plugin:store|set", "plugin:dialog|message"]:
        got = s.invoke(op, {"title": "changed", "path": "/etc/passwd", "url": "https://example.org"})
        check(got == ["err", f"shell operation {op} is not allowed for the page"], f"{op}: {got}")
    check(s.call("GET", "/title") == title, "title changed")
    # A file may only be written where the save dialog pointed in this run.
    target = os.path.join(p.root, "report.json")
    got = s.invoke("plugin:fs|write_text_file", {"path": target, "contents": "{}"})
    check(got[0] == "err" and not os.path.exists(target), f"write without the dialog: {got}")
    check(s.invoke("plugin:os|locale", {})[0] == "ok", "locale")


def save_dialog_then_write(p):
    target = os.path.join(p.root, "report.json")
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=f'"{target}"')
    check(s.invoke("plugin:dialog|save", {"options": {"defaultPath": "report.json"}}) == ["ok", target], "dialog")
    check(s.invoke("plugin:fs|write_text_file", {"path": target, "contents": "{\"a\":1}"}) == ["ok", None], "write")
    with open(target) as f:
        check(f.read() == '{"a":1}', "written text")
    other = os.path.join(p.root, "other.json")
    check(s.invoke("plugin:fs|write_text_file", {"path": other, "contents": "x"})[0] == "err", "other path")


def local_file_not_named_refused(p):
    secret = os.path.join(p.root, "secret.jpg")
    with open(secret, "wb") as f:
        f.write(b"\xff\xd8\xff" + b"0" * 100)
    s = p.start()
    got = s.js_async("fetch(window.__pelisto.convertFileSrc(arguments[0])).then(r => done(r.status), e => done(String(e)))",
                     secret)
    check(got == 403, f"an unnamed file was served: {got}")
    loaded = s.js_async("""
        const img = new Image();
        img.onload = () => done('loaded'); img.onerror = () => done('error');
        img.src = window.__pelisto.convertFileSrc(arguments[0]);""", secret)
    check(loaded == "error", "picture of an unnamed file loaded")


def exact_scan_params(folder):
    return {"folders": [{"path": folder, "includeSubfolders": True, "enabled": True}], "files": [],
            "fileScope": "all", "comparisonMethod": "exact", "accuracy": "medium", "matchingLevel": 2,
            "bitmapSize": 64, "timeInterval": 0, "gps": 0, "includeRotated": False, "includeFlipped": False}


FETCH = """
    const [url, method, range] = arguments;
    fetch(url, {method, headers: range ? {Range: range} : {}})
      .then(r => r.arrayBuffer().then(b => [r.status, r.headers.get('content-range'), r.headers.get('content-length'),
                                             [...new Uint8Array(b)].map(x => x.toString(16).padStart(2, '0')).join('')]))
      .then(done, e => done(String(e)));"""


def local_file_ranges(p):
    folder = os.path.join(p.root, "range")
    os.makedirs(folder)
    size = 70_000
    data = bytes((i * 7 + i // 251) % 256 for i in range(size))
    a, b = os.path.join(folder, "a.bin"), os.path.join(folder, "b.bin")
    for path in (a, b):
        with open(path, "wb") as f:
            f.write(data)
    unnamed = os.path.join(folder, "c.txt")
    with open(unnamed, "wb") as f:
        f.write(b"never named")
    s = p.start()
    # The scan names both copies to the page; only then may it load them.
    got = s.invoke("scan", {"params": exact_scan_params(folder)})
    check(got[0] == "ok", f"scan: {got}")
    named = sorted(f["path"] for g in got[1]["groups"] for f in g["files"])
    check(named == [a, b], f"named by the scan: {named}")
    url = s.js("return window.__pelisto.convertFileSrc(arguments[0])", a)
    cases = [  # method, Range header, status, Content-Range, bytes
        ("GET", None, 200, None, data),
        ("GET", "bytes=0-99", 206, f"bytes 0-99/{size}", data[:100]),
        ("GET", "bytes=1000-1999", 206, f"bytes 1000-1999/{size}", data[1000:2000]),
        ("GET", "bytes=69990-", 206, f"bytes 69990-69999/{size}", data[69990:]),
        ("GET", "bytes=-10", 206, f"bytes 69990-69999/{size}", data[-10:]),
        ("GET", "bytes=69999-80000", 206, f"bytes 69999-69999/{size}", data[-1:]),
        ("GET", f"bytes={size}-", 416, f"bytes */{size}", b""),
        ("GET", f"bytes={size + 5}-{size + 10}", 416, f"bytes */{size}", b""),
        ("HEAD", None, 200, None, b""),
    ]
    for method, rng, status, content_range, body in cases:
        got = s.js_async(FETCH, url, method, rng)
        check(isinstance(got, list), f"{method} {rng}: {got}")
        check(got[0] == status and got[1] == content_range and bytes.fromhex(got[3]) == body,
              f"{method} {rng}: {got[:3]} and {len(got[3]) // 2} bytes")
        if method == "HEAD":
            check(got[2] == str(size), f"HEAD length {got[2]}")
    # A named path that is a folder now, and a file the back end never named, are refused.
    os.remove(b)
    os.makedirs(b)
    for path in (b, unnamed, folder):
        got = s.js_async(FETCH, s.js("return window.__pelisto.convertFileSrc(arguments[0])", path), "GET", "bytes=0-9")
        check(got[0] == 403, f"{path}: {got[:3]}")
    check(s.js_async(FETCH, url, "POST", None)[0] == 405, "POST")


def setup_failure_exits_101(p):
    blocker = os.path.join(p.root, "not-a-folder")
    open(blocker, "w").close()
    cases = [
        ({"XDG_CONFIG_HOME": "relative", "HOME": None},
         "Failed to setup app: error encountered during setup hook: app data dir: unknown path"),
        ({"XDG_CONFIG_HOME": blocker},
         "Failed to setup app: error encountered during setup hook: Not a directory (os error 20)"),
    ]
    for env, text in cases:
        status, _, err = p.run_direct(**env)
        check(status == 101 and text in err, f"{env}: {status} {err!r}")


def deep_message_answered(p):
    s = p.start()
    # Arguments nested a million deep: answered with the argument error, and the program lives on.
    # The page's own JSON.stringify cannot write that depth: the bridge's next message is written by hand.
    got = s.js_async("""
        const stringify = JSON.stringify;
        JSON.stringify = (m) => {
            JSON.stringify = stringify;
            return '{"id":' + m.id + ',"cmd":"scan","args":{"params":' + '['.repeat(1e6) + ']'.repeat(1e6) + '}}';
        };
        window.__pelisto.invoke('scan', {}).then(x => done(['ok', x]), e => done(['err', String(e)]));""")
    check(got == ["err", "invalid args `params` for command `scan`: command scan got a value for key params"
                         " nested deeper than 512 levels"], f"deep arguments: {str(got)[:200]}")
    check(s.invoke("cancel_scan") == ["ok", None], "the next call")
    check(s.invoke("scan", {})[1].startswith("invalid args `params` for command `scan`"), "a scan after it")


def unreadable_message_answered(p):
    s = p.start()
    # Paths holding a lone surrogate that names no byte, as the page's own JSON.stringify writes
    # them: every call is answered, within a time that shows it was not left waiting.
    got = s.js_async("""
        const path = (unit) => '/tmp/a' + String.fromCharCode(unit) + 'b';
        const call = (cmd, args) => window.__pelisto.invoke(cmd, args).then(x => ['ok', x], e => ['err', String(e)]);
        const timer = new Promise(r => setTimeout(() => r(['none']), 10000));
        Promise.all([
            ['delete_marked', {paths: ['/tmp/x', path(0xdc2f)]}],
            ['delete_preview', {paths: [path(0xdc00)]}],
            ['inspect_paths', {paths: [path(0xd800)], fileScope: 'all'}],
            ['scan', {params: {folders: [{path: path(0xd800), includeSubfolders: true, enabled: true}]}}],
            ['plugin:fs|write_text_file', {path: path(0xdc2f), contents: ''}],
            ['plugin:fs|write_text_file', {path: path(0xdc80), contents: ''}],
            // Command names no reader takes: answered by the message's id.
            ['scan' + String.fromCharCode(0xd800), {params: {}}],
            [String.fromCharCode(0xdc7f) + 'cancel_scan', {}],
            ['plugin:dialog|open' + String.fromCharCode(0xdbff), {options: {}}],
        ].map(([cmd, args]) => Promise.race([call(cmd, args), timer]))).then(done);""")
    unread = "parse error at line 1, column "
    expected = [
        "invalid args `paths` for command `delete_marked`: " + unread,
        "invalid args `paths` for command `delete_preview`: " + unread,
        "invalid args `paths` for command `inspect_paths`: " + unread,
        "invalid args `params` for command `scan`: " + unread,
        "the arguments of plugin:fs|write_text_file cannot be read: " + unread,
        "the arguments of plugin:fs|write_text_file hold bytes that are not UTF-8",
    ] + ["the message's command name cannot be read: " + unread] * 3
    check(len(got) == len(expected), f"answers: {got}")
    for answer, start in zip(got, expected):
        check(answer[0] == "err" and answer[1].startswith(start), f"{answer} does not start with {start!r}")
    check(s.invoke("cancel_scan") == ["ok", None], "the next call")


def hand_over_message():
    return b"1\0/some/file.jpg\0/\0"


def instance_socket(p, name=None):
    return os.path.join(p.env()["XDG_RUNTIME_DIR"], (name or p.instance) + ".socket")


def notices(p):
    """The message boxes a start shows, on screen: top windows named Pelisto smaller than a page's."""
    tree = subprocess.run(["xwininfo", "-display", p.display, "-root", "-children"], capture_output=True,
                          text=True).stdout
    found = []
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "Pelisto":.*?\s(\d+)x(\d+)\+', line)
        if not m or int(m.group(2)) >= 900:
            continue
        info = subprocess.run(["xwininfo", "-display", p.display, "-id", m.group(1)], capture_output=True,
                              text=True).stdout
        if "IsViewable" in info:
            found.append(m.group(1))
    return found


def close_notices(p, procs, limit=STARTUP_LIMIT):
    """Closes the starts' message boxes as a user would, Return on the box under the pointer (they
    open at the screen's centre, the newest on top), until every one of `procs` has ended;
    answers their exit statuses."""
    deadline = time.time() + limit
    with XInput(p.display) as xi:
        xi.move(800, 500)
        while any(proc.poll() is None for proc in procs) and time.time() < deadline:
            shown = notices(p)
            if shown:
                # The focus on the newest box, as a window manager gives it: a box that closes
                # meanwhile makes the request fail, harmlessly.
                xi.focus(int(shown[-1], 16))
                xi.key("Return", True, 0)
                xi.key("Return", False, 0.3)
            else:
                time.sleep(0.2)
    return [proc.poll() for proc in procs]


def second_start_cannot_end_the_first(p):
    s = p.start()
    # Starts that go away before the answer (Ctrl+C, a crash, any process that connects and closes).
    for _ in range(5):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
            c.connect(instance_socket(p))
            c.sendall(hand_over_message())
    time.sleep(1)
    check(s.invoke("cancel_scan") == ["ok", None], "the first instance after starts that went away")


def second_start_meets_an_instance_that_never_answers(p):
    """A start that finds an instance that takes its start and never answers says so, on its
    standard error and in a message box, and ends with status 1 once the box is closed."""
    stuck = f"{p.instance}-stuck"
    run = p.env()["XDG_RUNTIME_DIR"]
    taken = []
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener, \
            open(os.path.join(run, stuck + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        listener.bind(instance_socket(p, stuck))
        listener.listen(1)
        accepting = threading.Thread(target=lambda: taken.append(listener.accept()[0]), daemon=True)
        accepting.start()
        began = time.time()
        proc = subprocess.Popen([p.pelisto], env=p.env(PELISTO_INSTANCE_NAME=stuck), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        p.direct.append(proc)
        wait_for(lambda: notices(p) or proc.poll() is not None, "the start's message box", 60)
        took = time.time() - began
        check(proc.poll() is None, f"the start ended without a message box: {proc.returncode}")
        check(len(taken) == 1, "the stuck instance never took the start")
        time.sleep(1)
        os.makedirs(SHOTS, exist_ok=True)
        p.screenshot(os.path.join(SHOTS, "e2e-no-answer-notice.png"))
        status = close_notices(p, [proc], 30)[0]
        err = proc.stderr.read().decode(errors="replace")
        for c in taken:
            c.close()
    check(status == 1 and "did not answer within 10 s; this start ends" in err,
          f"a start facing a stuck instance: {status} {err!r}")
    check(9 <= took < 60, f"gave up after {took:.1f} s")


def starts_beside_a_stopped_first(p):
    """Eleven starts at once beside a first instance that is stopped: each ends, saying why."""
    s = p.start()
    first = s.program_pid
    # A user clicking the icon again and again while the first instance is stopped: more starts
    # than its queue of connections holds, at once, so that the case takes one hand-over wait.
    os.kill(first, signal.SIGSTOP)
    try:
        starts = [subprocess.Popen([p.pelisto], env=p.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                  for _ in range(11)]
        p.direct.extend(starts)
        # Each says why in a message box once the hand-over's limit is over, and ends when it is
        # closed; a second instance never starts.
        statuses = close_notices(p, starts)
        ended = [None if status is None else (status, proc.stderr.read().decode(errors="replace"))
                 for status, proc in zip(statuses, starts)]
    finally:
        os.kill(first, signal.SIGCONT)
    check(None not in ended, f"{ended.count(None)} of 11 starts went on beside the stopped first instance")
    for status, err in ended:
        check(status == 1 and "Pelisto is already running but " in err and "this start ends" in err,
              f"a start beside the stopped first: {status} {err!r}")
    check(s.invoke("cancel_scan") == ["ok", None], "the first instance after it went on")
    with open(p.log_file) as f:
        log = f.read()
    check(log.count("] Pelisto 1.0.0 started") == 1, "a second instance started")
    return log


def second_start_beside_a_stopped_first(p):
    starts_beside_a_stopped_first(p)


def second_start_beside_a_stopped_first_without_lock(p):
    # The lock file cannot be opened, by the first instance nor by any later start: the socket's
    # name alone tells them that an instance runs.
    lock = os.path.join(p.env()["XDG_RUNTIME_DIR"], p.instance + ".lock")
    os.makedirs(lock)
    log = starts_beside_a_stopped_first(p)
    check(log.count(f"no instance lock at {lock}: Is a directory") == 12, "the starts did not go without the lock")


def closed_output_cannot_end_the_program(p):
    proc = subprocess.Popen([p.pelisto], env=p.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.direct.append(proc)
    proc.stdout.close()  # every line written to standard output now meets a reader that is gone
    wait_for(lambda: os.path.exists(p.log_file) and "started" in open(p.log_file).read(), "the start in the log",
             STARTUP_LIMIT)
    time.sleep(1)
    check(proc.poll() is None, f"the program ended with {proc.returncode}")
    # A second start makes it write again, and it is still there to take the next one.
    status, _, err = p.run_direct()
    check(status == 0, f"hand-over to the program without its output: {status} {err!r}")
    time.sleep(0.5)
    check(proc.poll() is None, f"the program ended with {proc.returncode} after a hand-over")


def open_files(pid):
    """What the process's descriptors name; one it closes while they are read is left out."""
    held = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            held.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except FileNotFoundError:
            pass
    return held


def closed_standard_streams(p):
    # Started as some launchers start a program: with standard output and error closed, and with
    # all three closed.
    lock = os.path.join(p.env()["XDG_RUNTIME_DIR"], p.instance + ".lock")
    for closing in (">&- 2>&-", "<&- >&- 2>&-"):
        if os.path.exists(p.log_file):
            os.remove(p.log_file)
        proc = subprocess.Popen(["sh", "-c", f'exec "$0" {closing}', p.pelisto], env=p.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        p.direct.append(proc)
        wait_for(lambda: os.path.exists(p.log_file) and "started" in open(p.log_file).read(),
                 "the start in the log", STARTUP_LIMIT)
        # A second start is handed over to it: the single-instance socket works as ever.
        status, _, err = p.run_direct()
        check(status == 0, f"{closing}: hand-over to the program: {status} {err!r}")
        check(proc.poll() is None, f"{closing}: the program ended with {proc.returncode}")
        # None of the three became the log file or the instance lock, where standard output's copy
        # of each log line and GLib's messages would land.
        streams = [os.readlink(f"/proc/{proc.pid}/fd/{fd}") for fd in range(3)]
        check(streams == ["/dev/null"] * 3, f"{closing}: descriptors 0-2: {streams}")
        held = open_files(proc.pid)
        check(lock in held and p.log_file in held, f"{closing}: the lock and the log are not open: {held}")
        with open(p.log_file) as f:
            lines = f.read().splitlines()
        check(len(lines) == len(set(lines)) and sum("] Pelisto 1.0.0 started" in line for line in lines) == 1,
              f"{closing}: log lines written twice: {lines}")
        proc.terminate()
        proc.wait(10)


def answered_within(s, cmd, args, seconds):
    """The call's answer, or ["none"] when none came within `seconds`."""
    return s.js_async("""
        const timer = setTimeout(() => done(['none']), arguments[2] * 1000);
        window.__pelisto.invoke(arguments[0], arguments[1]).then(v => { clearTimeout(timer); done(['ok', v]); },
                                                                e => { clearTimeout(timer); done(['err', e]); });""",
                      cmd, args, seconds)


def read_fifo(fd):
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            return out
        if not chunk:
            return out
        out += chunk


def full_output_cannot_stall_commands(p):
    # Standard output a pipe that nobody reads, as under `pelisto | less` left unscrolled.
    fifo = os.path.join(p.root, "stdout")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        folder = os.path.join(p.root, "copies")
        os.makedirs(folder)
        a, b = os.path.join(folder, "a.jpg"), os.path.join(folder, "b.jpg")
        for path in (a, b):
            with open(path, "wb") as f:
                f.write(b"\xff\xd8\xff" + b"1" * 500)
        unshown = os.path.join(p.root, "never-shown.jpg")
        s = p.start(stdout=fifo)
        filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        for size in (4096, 1):
            try:
                while True:
                    os.write(filler, b"f" * size)
            except BlockingIOError:
                pass
        os.close(filler)
        # Each command logs while the pipe is full ("scan done", the refusal of a path no scan showed).
        got = answered_within(s, "scan", {"params": exact_scan_params(folder)}, 20)
        check(got[0] == "ok" and len(got[1]["groups"]) == 1, f"scan with a full output: {str(got)[:300]}")
        got = answered_within(s, "delete_marked", {"paths": [b, unshown]}, 20)
        check(got[0] == "ok" and unshown in [f["path"] for f in got[1]["failed"]],
              f"delete with a full output: {str(got)[:300]}")
        with open(p.log_file) as f:
            log = f.read()
        check("] scan done" in log and f"refusing to delete a path no scan has shown: {unshown}" in log,
              "the records written while the output was full are in the log file")
        # Read again: the next line that goes out comes after one that counts those left out.
        drained = read_fifo(reader)
        check(b"scan done" not in drained and b"no scan has shown" not in drained, "lines reached the full pipe")
        check(s.invoke("delete_marked", {"paths": [unshown]})[0] == "ok", "a delete after the pipe was read")
        out = b""
        deadline = time.time() + 5
        while time.time() < deadline and b"no scan has shown" not in out:
            out += read_fifo(reader)
            time.sleep(0.05)
        lines = out.decode(errors="replace").splitlines()
        check(len(lines) >= 2 and "[WARN][pel_shell] standard output was full: " in lines[0]
              and "lines of the log left out here" in lines[0]
              and any(line.endswith(f"no scan has shown: {unshown}") for line in lines[1:]), f"copied: {lines}")
    finally:
        os.close(reader)  # a copy still waiting for room ends with it


def second_start_without_display(p):
    s = p.start()
    # The hand-over needs no display: it comes before the window system.
    status, out, err = p.run_direct(DISPLAY=None, WAYLAND_DISPLAY=None)
    check(status == 0, f"a second start without a display: {status} {err!r}")
    check(s.invoke("cancel_scan") == ["ok", None], "the first instance after the hand-over")
    # With no instance to take it, the window system's failure ends the start and reaches the log.
    status, _, err = p.run_direct(DISPLAY=None, WAYLAND_DISPLAY=None, PELISTO_INSTANCE_NAME=f"{p.instance}-alone")
    check(status == 101 and "failed to initialize GTK" in err, f"a first start without a display: {status} {err!r}")
    with open(p.log_file) as f:
        check("[ERROR][pel_shell] error while running Pelisto: failed to initialize GTK" in f.read(),
              "the window system's failure in the log")


def named_files_never_documents(p):
    folder = os.path.join(p.root, "named")
    files = {
        "page.html": b"<html><body><script>window.__ran = 'html'</script>page</body></html>",
        "pic.svg": b'<svg xmlns="http://www.w3.org/2000/svg"><script>window.__ran = "svg"</script></svg>',
        "code.js": b"window.__ran = 'script';",
        "IMG_0001.JPG": b"\xff\xd8\xff" + b"0" * 64,
    }
    for sub in ("a", "b"):  # two copies of each: the exact scan names them all
        os.makedirs(os.path.join(folder, sub))
        for name, data in files.items():
            with open(os.path.join(folder, sub, name), "wb") as f:
                f.write(data)
    s = p.start()
    got = s.invoke("scan", {"params": exact_scan_params(folder)})
    check(got[0] == "ok" and len(got[1]["groups"]) == 4, f"scan: {str(got)[:300]}")
    url = lambda name: s.js("return window.__pelisto.convertFileSrc(arguments[0])", os.path.join(folder, "a", name))
    headers = """fetch(arguments[0]).then(r => done([r.status, r.headers.get('content-type'),
        r.headers.get('x-content-type-options'), r.headers.get('content-security-policy')]), e => done(String(e)));"""
    for name, ctype in [("page.html", "application/octet-stream"), ("pic.svg", "application/octet-stream"),
                        ("code.js", "application/octet-stream"), ("IMG_0001.JPG", "image/jpeg")]:
        got = s.js_async(headers, url(name))
        check(got == [200, ctype, "nosniff", "sandbox; default-src 'none'"], f"{name}: {got}")
    # A named script is not one of the page's: it never runs.
    ran = s.js_async("""
        const el = document.createElement('script');
        el.src = arguments[0];
        el.onload = () => done(window.__ran || 'loaded'); el.onerror = () => done(window.__ran || 'refused');
        document.head.appendChild(el);""", url("code.js"))
    check(ran == "refused", f"a named script: {ran}")
    # Neither a named page nor a named picture can become the document, nor anything else of the origin.
    s.js("window.__kept = 'the page'")
    for target in [url("page.html"), url("pic.svg"), "app://localhost/assets/", "app://localhost/other.html",
                   "file://" + os.path.join(folder, "a", "page.html")]:
        s.js("location.href = arguments[0]", target)
        time.sleep(1)
        got = s.js("return [location.href, window.__kept, window.__ran || null]")
        check(got == ["app://localhost/index.html", "the page", None], f"navigation to {target}: {got}")
    with open(p.log_file) as f:
        check("refused a navigation to app://localhost/__asset/" in f.read(), "the refusal in the log")
    # The page itself may still be loaded again.
    s.js("location.reload()")
    time.sleep(1)
    s.js_async("if (document.readyState === 'complete') done(); else addEventListener('load', () => done());")
    check(s.js("return [location.href, window.__kept || null]") == ["app://localhost/index.html", None], "reload")


def file_dialog_camera_names(p):
    photo = os.path.join(p.home, "IMG_0001.JPG")
    with open(photo, "wb") as f:
        f.write(b"\xff\xd8\xff" + b"0" * 64)
    s = p.start()
    s.js("""window.__answer = 'pending';
        window.__pelisto.invoke('plugin:dialog|open', { options: { multiple: true,
            filters: [{ name: 'Photos', extensions: ['jpg', 'jpeg', 'png'] }] } })
          .then(a => { window.__answer = a; }, e => { window.__answer = 'error ' + e; });""")

    def dialog():
        tree = subprocess.run(["xwininfo", "-display", p.display, "-root", "-tree"], capture_output=True,
                              text=True).stdout
        return [line for line in tree.splitlines() if '"Pelisto"' in line and "has no name" not in line]

    wait_for(lambda: len(dialog()) >= 2, lambda: f"the dialog named Pelisto: {dialog()}", 15)
    time.sleep(1.5)
    os.makedirs(SHOTS, exist_ok=True)
    p.screenshot(os.path.join(SHOTS, "e2e-open-dialog.png"))
    # It opens on the home folder, where the camera's name shows under the photo filter: the first
    # row is that file, and Enter chooses it.
    with XInput(p.display) as xi:
        for key in ("Down", "Return"):
            xi.key(key, True, 0)
            xi.key(key, False, 0.3)
    wait_for(lambda: s.js("return window.__answer") != "pending", "the dialog's answer")
    check(s.js("return window.__answer") == [photo], f"chosen: {s.js('return window.__answer')}")


def left_aside_let_go_through_the_notice(p):
    """Lines of the journal's oldest form: the start drops the one whose file is back under its own
    name, and the notice offers to let go of the one under neither name alone; once let go it is
    gone from the notice and from the journal, and the file still aside stays named."""
    folder = os.path.join(p.root, "photos")
    os.makedirs(folder)
    for name, text in (("back.jpg", "put back by hand"), (".pelisto-aside-1-0-8", "aside")):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    journal_dir = os.path.join(p.data_home, "com.tollbeck.pelisto")
    os.makedirs(journal_dir, mode=0o700, exist_ok=True)
    journal = os.path.join(journal_dir, "delete-journal")
    with open(journal, "w") as f:
        for name, aside in (("gone.jpg", ".pelisto-aside-1-0-9"), ("back.jpg", ".pelisto-aside-1-0-7"),
                            ("aside.jpg", ".pelisto-aside-1-0-8")):
            f.write(f"aside {folder} {name} {aside}\n")
    s = p.start()
    lines_js = "return [...document.querySelectorAll('[data-testid=left-aside-file]')].map(e => e.textContent)"
    deadline = time.time() + 60
    while len(s.js(lines_js) or []) < 2 or not s.js("return !!document.querySelector('[data-testid=left-aside-gone]')"):
        check(time.time() < deadline, f"the notice shows {s.js(lines_js)}")
        time.sleep(0.1)
    lines = s.js(lines_js)
    check(len(lines) == 2 and not any("back.jpg" in line for line in lines), f"the notice shows {lines}")
    buttons = s.js("return [...document.querySelectorAll('[data-testid=left-aside-dismiss]')].length")
    check(buttons == 1, f"{buttons} files offered to let go")
    os.makedirs(SHOTS, exist_ok=True)
    p.screenshot(os.path.join(SHOTS, "e2e-left-aside-gone.png"))
    s.js("document.querySelector('[data-testid=left-aside-dismiss]').click()")
    deadline = time.time() + 30
    while len(s.js(lines_js) or []) != 1:
        check(time.time() < deadline, f"the notice still shows {s.js(lines_js)}")
        time.sleep(0.1)
    check(".pelisto-aside-1-0-8" in s.js(lines_js)[0], f"the notice shows {s.js(lines_js)}")
    p.screenshot(os.path.join(SHOTS, "e2e-left-aside-after.png"))
    with open(journal) as f:
        text = f.read()
    check(f"D {folder} .pelisto-aside-1-0-9 .\n" in text, f"the journal holds {text!r}")
    check(sorted(os.listdir(folder)) == [".pelisto-aside-1-0-8", "back.jpg"], f"the folder holds {os.listdir(folder)}")
    del s


CASES = {f.__name__: f for f in [
    window_sizes, page_and_fallbacks, ctrl_wheel_does_not_zoom, drag_events_and_drop_adds_folders,
    second_start_hands_over, second_start_brings_the_window_forward,
    local_storage_survives_restart, log_rule, commands_by_exact_name, shell_operations_refused,
    save_dialog_then_write, local_file_not_named_refused, local_file_ranges, setup_failure_exits_101,
    deep_message_answered, unreadable_message_answered, second_start_cannot_end_the_first,
    second_start_meets_an_instance_that_never_answers, closed_output_cannot_end_the_program,
    closed_standard_streams, full_output_cannot_stall_commands, second_start_beside_a_stopped_first,
    second_start_beside_a_stopped_first_without_lock,
    second_start_without_display, named_files_never_documents, file_dialog_camera_names,
    left_aside_let_go_through_the_notice,
]}

if __name__ == "__main__":
    run_case(CASES)
