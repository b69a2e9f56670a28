"""End-to-end journeys of the sources screen in the real window. Usage: page_e2e.py <pelisto-under-test> <case>.

Each case starts the program in its own Xvfb and home (see harness.py) and drives the page as a
user would: WebDriver clicks and keys on the page's own controls, the dialogs answered through
PELISTO_TEST_DIALOG_ANSWER (read only by pelisto-under-test, see harness.py), drops as the shell
delivers them (its drag-drop event).
"""

import base64
import json
import os
import sys
import struct
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WebDriverError, run_case  # noqa: E402

SHOTS = os.environ.get("PELISTO_E2E_SHOTS", "/tmp/page-e2e")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
HTML_NAME = "<img src=x onerror=alert(1)>"


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def wait_for(s, script, what, timeout=10.0, *args):
    """Polls `script` (a JS expression's body that returns a value) until it answers truthy."""
    deadline = time.time() + timeout
    while True:
        value = s.js(script, *args)
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def xpath_text(text):
    # An XPath literal for any text (a text with both quote kinds is split with concat()).
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


def find(s, xpath, timeout=10.0):
    deadline = time.time() + timeout
    while True:
        try:
            return s.call("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]
        except WebDriverError:
            if time.time() > deadline:
                raise AssertionError(f"no element {xpath}")
            time.sleep(0.05)


def click(s, xpath):
    s.call("POST", f"/element/{find(s, xpath)}/click", {})


def button(text):
    return f"//button[normalize-space()={xpath_text(text)}]"


def confirm_delete(s, timeout=120.0):
    """The delete dialog's Delete, once it is enabled: it waits for the preview of where the files go."""
    wait_for(s, """return [...document.querySelectorAll('[role=dialog] button')]
        .some(b => b.textContent.trim() === 'Delete' && !b.disabled)""", "the delete dialog's preview", timeout)
    click(s, "//*[@role='dialog']" + button("Delete"))


def keys(s, xpath, text):
    s.call("POST", f"/element/{find(s, xpath)}/value", {"text": text})


def stored_sources(s):
    text = s.js("return localStorage.getItem('pel-sources')")
    return json.loads(text)["state"] if text else None


def no_alert(s):
    try:
        s.call("GET", "/alert/text")
    except WebDriverError as e:
        return "no such alert" in str(e)
    return False


def page_text(s):
    return s.js("return document.body.innerText")


def make_tree(root, layout):
    """Files from {relative path: bytes}; a value of None makes a folder."""
    for rel, data in layout.items():
        path = os.path.join(root, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return root


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, as WebDriver screenshots are."""
    pos, chunks, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and kind in (2, 6), f"PNG of depth {depth}, colour type {kind}")
        elif tag == b"IDAT":
            chunks += body
        pos += 12 + length
    step = 4 if kind == 6 else 3
    raw, stride, rows, previous = zlib.decompress(chunks), width * step, [], bytearray(width * step)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                row[i] = (row[i] + a) & 255
            elif kind_of_filter == 2:
                row[i] = (row[i] + b) & 255
            elif kind_of_filter == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(row[x * step:x * step + 3]) for x in range(width)])
        previous = row
    return width, height, rows


def accent_pixels(s, xpath):
    """How many pixels of the element, as drawn in the window, are in the accent colour (#2563eb)."""
    shot = base64.b64decode(s.call("GET", f"/element/{find(s, xpath)}/screenshot"))
    _, _, rows = png_pixels(shot)
    return sum(abs(r - 0x25) + abs(g - 0x63) + abs(b - 0xEB) < 40 for row in rows for r, g, b in row)


def folder_row(path):
    return f"//tr[td[@title={xpath_text(path)}]]"


ARROW_RIGHT, ARROW_LEFT = "\uE014", "\uE012"


# --- journeys ---


def add_toggle_remove_folder(p):
    photos = make_tree(os.path.join(p.root, "Photos"), {"a.jpg": b"1", "sub/b.jpg": b"2"})
    missing = os.path.join(p.root, "gone")
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([photos, missing]))
    find(s, "//*[@data-testid='drop-zone']")
    click(s, button("Add Folder"))
    row = folder_row(photos)
    find(s, row)
    # The path the back end cannot read is left out; the folder comes in with its sub-folders.
    check(stored_sources(s)["folders"] == [{"path": photos, "includeSubfolders": True, "enabled": True}],
          f"stored after the add: {stored_sources(s)}")
    # Picking the same folder again lists it once.
    click(s, button("Add Folder"))
    time.sleep(0.5)
    check(s.js("return document.querySelectorAll('[data-testid=source-table] tbody tr').length") == 1, "one row")

    sub = row + "//label[normalize-space()='Include Sub Folder']/input"
    master = "//*[@data-testid='source-table']/div[1]//input[@type='checkbox']"
    check(s.js("return arguments[0].checked", {ELEMENT: find(s, sub)}) is True, "row box ticked")
    click(s, sub)
    wait_for(s, "return !arguments[0].checked", "row box cleared", 5, {ELEMENT: find(s, sub)})
    check(s.js("return arguments[0].checked", {ELEMENT: find(s, master)}) is False, "master box follows the row")
    check(stored_sources(s)["folders"][0]["includeSubfolders"] is False, "stored flag after the toggle")
    click(s, master)
    wait_for(s, "return arguments[0].checked", "row box ticked by the master box", 5, {ELEMENT: find(s, sub)})

    # The row's check box takes the folder out of the scan without removing it.
    click(s, row + "/td[1]//input")
    wait_for(s, "return " "JSON.parse(localStorage.getItem('pel-sources')).state.folders[0].enabled === false",
             "folder disabled")
    check(s.js("return !document.evaluate(arguments[0], document, null, 9).singleNodeValue.disabled",
               button("Scan")), "Scan stays enabled with only disabled sources")

    click(s, row + "//button[@aria-label='Remove']")
    find(s, "//*[@data-testid='drop-zone']")
    check(stored_sources(s)["folders"] == [], "stored after the removal")


def scope_wording(p):
    tree = make_tree(os.path.join(p.root, "src"), {"album/x.jpg": b"x", "one.jpg": b"12345"})
    photo = os.path.join(tree, "one.jpg")
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([os.path.join(tree, "album"), photo]))
    # scope button, drop-zone title, add button, file row type, exact-only note shown
    cases = [
        ("Photos", "Drag and drop photos here", "Add Photos", "Photo", False),
        ("All Files", "Drag and drop files here", "Add Files", "File", True),
        ("Photos + Video", "Drag and drop files here", "Add Files", "File", True),
        ("Photos", "Drag and drop photos here", "Add Photos", "Photo", False),
    ]
    for scope, title, add, _, note in cases:
        click(s, button(scope))
        find(s, f"//*[@data-testid='drop-zone']//p[normalize-space()={xpath_text(title)}]")
        find(s, button(add))
        text = page_text(s)
        check(("matched as exact" in text) == note, f"{scope}: exact-only note")
        check(("Comparison Method" in text) != note, f"{scope}: photo block")
    click(s, button("Add Photos"))
    file_row = f"//tr[td[@title={xpath_text(photo)}]]"
    find(s, file_row)
    for scope, _, add, kind, _ in cases:
        click(s, button(scope))
        # The type follows the scope in force now, not the one under which the file came in.
        find(s, f"{file_row}/td[3][normalize-space()={xpath_text(kind)}]")
        find(s, button(add))
        check(s.js("return document.evaluate(arguments[0], document, null, 9).singleNodeValue.textContent",
                   file_row + "/td[4]") == "5 B", "size cell")
    params = stored_sources(s)
    check([f["path"] for f in params["files"]] == [photo], f"the file stays listed across scopes: {params['files']}")


def settings_survive_restart(p):
    s = p.start()
    # The sliders' thumbs stand out in the accent colour (the toolkit's own thumb is white).
    for name in ["Bitmap Size", "Matching Level"]:
        shown = accent_pixels(s, f"//input[@aria-label='{name}']/..")
        check(shown >= 60, f"{name}: {shown} pixels of the slider in the accent colour")
    click(s, "//label[normalize-space()='Exact Match']/input")
    click(s, button("High"))
    keys(s, "//input[@aria-label='Bitmap Size']", ARROW_RIGHT * 2)
    keys(s, "//input[@aria-label='Time Interval']", ARROW_LEFT)
    keys(s, "//input[@aria-label='Matching Level']", ARROW_RIGHT * 3)
    click(s, "//label[normalize-space()='Include Flipped Images']/input")
    expected = {"fileScope": "photos", "method": "exact", "accuracy": "high", "matchingLevel": 63,
                "bitmapSize": 80, "timeInterval": 25, "gps": 5, "includeRotated": False, "includeFlipped": True}
    check(stored_sources(s)["settings"] == expected, f"stored settings: {stored_sources(s)['settings']}")
    p.stop(s)

    s = p.start()
    check(stored_sources(s)["settings"] == expected, "stored settings after the restart")
    shown = s.js("""
        const q = (sel) => document.querySelector(sel);
        const radio = (text) => [...document.querySelectorAll('label')].find(l => l.textContent === text).querySelector('input').checked;
        const box = (text) => [...document.querySelectorAll('label')].find(l => l.textContent === text).querySelector('input').checked;
        return {
          exact: radio('Exact Match'), similar: radio('Similar Match (Recommended)'),
          samples: document.querySelectorAll('aside img').length,
          high: [...document.querySelectorAll('button')].find(b => b.textContent === 'High').getAttribute('aria-pressed'),
          bitmap: q("input[aria-label='Bitmap Size']").value, time: q("input[aria-label='Time Interval']").value,
          level: q("input[aria-label='Matching Level']").value,
          flipped: box('Include Flipped Images'), rotated: box('Include Rotated Images'),
          text: document.querySelector('aside').innerText,
        };""")
    check(shown["exact"] and not shown["similar"] and shown["samples"] == 0, f"method after the restart: {shown}")
    check(shown["high"] == "true" and shown["flipped"] and not shown["rotated"], f"accuracy, boxes: {shown}")
    check((shown["bitmap"], shown["time"], shown["level"]) == ("80", "25", "63"), f"sliders: {shown}")
    check("80x80 pixels" in shown["text"] and "25 seconds and less" in shown["text"], "captions")

    click(s, button("Reset Default Settings"))
    wait_for(s, "return document.querySelector(\"input[aria-label='Bitmap Size']\").value === '64'", "reset")
    check(stored_sources(s)["settings"]["method"] == "similar", "reset restores the method")
    check("64x64 pixels" in page_text(s), "caption after the reset")


def arabic_and_back(p):
    s = p.start()
    check(s.js("return [document.documentElement.dir, document.documentElement.lang]") == ["ltr", "en"], "start")
    click(s, button("English"))
    click(s, "//*[@role='menu']/button[normalize-space()='العربية']")
    wait_for(s, "return document.documentElement.dir === 'rtl'", "rtl")
    check(s.js("return document.documentElement.lang") == "ar", "lang ar")
    check(s.js("return localStorage.getItem('pel-ui-language')") == "ar", "stored choice")
    # Mirrored: the settings column stands on the left of the main column.
    left = s.js("""const a = document.querySelector('aside').getBoundingClientRect();
                   const m = document.querySelector('main').getBoundingClientRect(); return a.right <= m.left + 1;""")
    check(left, "settings column not on the left in Arabic")
    check("Add Folder" not in page_text(s), "English wording left in Arabic")
    p.stop(s)

    # The choice is kept across a restart; English again through the same menu.
    s = p.start()
    wait_for(s, "return document.documentElement.dir === 'rtl' && document.documentElement.lang === 'ar'", "ar kept")
    # Its table is a file of its own: the screen comes in Arabic once drawn, never in English first.
    wait_for(s, "return document.querySelector('[data-testid=scan-buttons] button') !== null", "screen drawn")
    check("Add Folder" not in page_text(s) and "إضافة مجلد" in page_text(s), "Arabic screen after the restart")
    click(s, button("العربية"))
    click(s, "//*[@role='menu']/button[normalize-space()='English']")
    wait_for(s, "return document.documentElement.dir === 'ltr' && document.documentElement.lang === 'en'", "ltr")
    find(s, button("Add Folder"))
    check(s.js("return localStorage.getItem('pel-ui-language')") == "en", "stored choice en")


def scan_reaches_results(p):
    same = b"the same bytes\n" * 100
    folder = make_tree(os.path.join(p.root, "scan"), {"a.jpg": same, "b.jpg": same, "deep/c.jpg": same,
                                                      "other.jpg": b"different"})
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([folder]))
    # With nothing listed only Scan Computer can start. React draws after the load event: wait for
    # the buttons before reading them.
    disabled = "return document.evaluate(arguments[0], document, null, 9).singleNodeValue.disabled"
    find(s, button("Scan"))
    find(s, button("Find Blurry Photos"))
    check(s.js(disabled, button("Scan")) and s.js(disabled, button("Find Blurry Photos")), "disabled while empty")
    click(s, button("Add Folder"))
    find(s, folder_row(folder))
    check(not s.js(disabled, button("Scan")), "Scan enabled")
    click(s, button("Scan"))
    find(s, "//*[@data-testid='groups-area']")
    check(s.js("return document.querySelector('[data-testid=source-table]')") is None, "sources screen gone")
    # Back on the sources screen the list is as it was.
    click(s, button("Back"))
    find(s, folder_row(folder))


def html_names_are_text(p):
    folder = make_tree(os.path.join(p.root, HTML_NAME), {"inside.jpg": b"1"})
    photo = os.path.join(p.root, HTML_NAME + ".jpg")
    make_tree(p.root, {os.path.basename(photo): b"12"})
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([folder, photo]))
    click(s, button("Add Folder"))
    find(s, folder_row(folder))
    find(s, f"//tr[td[@title={xpath_text(photo)}]]")
    time.sleep(0.5)
    cells = s.js("return [...document.querySelectorAll('[data-testid=source-table] tbody td[title]')]"
                 ".map(td => td.textContent)")
    check(cells == [folder, HTML_NAME + ".jpg"], f"name cells: {cells}")
    check(s.js("return document.querySelectorAll('[data-testid=source-table] img').length") == 0,
          "an element was made from a name")
    check(no_alert(s), "an alert opened")


FRAME_CLOCK = """
    const clock = window.__frames = { gaps: [], running: true, started: performance.now() };
    let last = performance.now();
    const tick = (t) => {
      clock.gaps.push(t - last); last = t;
      if (clock.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);"""


def ten_thousand_paths(p):
    count = 10_000
    folder = os.path.join(p.root, "many")
    os.makedirs(folder)
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"photo_{i:05}.jpg")
        with open(path, "wb") as f:
            f.write(b"x" * (i % 7 + 1))
        paths.append(path)
    s = p.start()
    stop_clock = "const c = window.__frames; c.running = false; c.ms = performance.now() - c.started; return c"
    # The shell's delivery alone, for comparison: the same inspection answered to a bare call.
    s.js(FRAME_CLOCK)
    s.js("window.__pelisto.invoke('inspect_paths', { paths: arguments[0], fileScope: 'photos' })"
         ".then(a => { window.__inspected = a.length; })", paths)
    wait_for(s, "return window.__inspected === arguments[0]", "the bare inspection", 60, count)
    time.sleep(0.3)
    bare = s.js(stop_clock)
    # The drop as the shell delivers it: the page inspects the paths through the back end and lists
    # them, while a frame clock records the gaps between frames.
    s.js(FRAME_CLOCK)
    s.js("window.__pelisto.emit('drag-drop', { paths: arguments[0] })", paths)
    wait_for(s, "const t = localStorage.getItem('pel-sources');"
                "return t && JSON.parse(t).state.files.length === arguments[0]", "the paths listed", 60, count)
    time.sleep(0.3)  # a few frames more, so that the drawing of the list counts too
    added = s.js(stop_clock)
    rows = s.js("return document.querySelectorAll('[data-testid=source-table] tbody tr').length")
    scrolled = s.js_async("""
        const scroller = document.querySelector('[data-testid=source-table] .overflow-auto');
        const gaps = [];
        let last = performance.now(), frames = 0;
        const tick = (t) => {
          gaps.push(t - last); last = t;
          scroller.scrollTop += 360;
          if (++frames < 60) requestAnimationFrame(tick); else done({ gaps: gaps.slice(1) });
        };
        requestAnimationFrame(tick);""")
    jump = s.js_async("""
        const scroller = document.querySelector('[data-testid=source-table] .overflow-auto');
        let last = performance.now(); const gaps = [];
        const tick = (t) => { gaps.push(t - last); last = t;
          if (gaps.length === 1) scroller.scrollTop = scroller.scrollHeight;
          if (gaps.length < 10) requestAnimationFrame(tick);
          else done({ gaps: gaps.slice(1), last: [...scroller.querySelectorAll('td[title]')].pop().textContent }); };
        requestAnimationFrame(tick);""")

    def frames(gaps):
        ordered = sorted(gaps)
        return (f"longest {ordered[-1]:.0f} ms, median {ordered[len(ordered) // 2]:.0f} ms, "
                f"{sum(g > 100 for g in gaps)} of {len(gaps)} frames over 100 ms")

    print(f"bare inspection of {count} paths (no page work): answered within {bare['ms']:.0f} ms; {frames(bare['gaps'])}")
    print(f"drop of {count} paths: listed within {added['ms']:.0f} ms; {frames(added['gaps'])}; {rows} rows drawn")
    print(f"scrolling 360 px a frame: {frames(scrolled['gaps'])}; jump to the end: {frames(jump['gaps'])}")
    check(stored_sources(s)["files"][-1]["path"] == paths[-1], "last path listed")
    check(jump["last"] == os.path.basename(paths[-1]), f"last row after the jump: {jump['last']}")
    # Only what is in view is drawn.
    check(rows < 200, f"{rows} rows in the document")


OVERFLOW = """
    // Elements whose own text is cut or runs out of its box: wider content than the box, where the
    // box does not cut on purpose (an ellipsis cell) or scroll.
    const out = [];
    for (const el of document.querySelectorAll('body *')) {
      const own = [...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim());
      if (!own) continue;
      const style = getComputedStyle(el);
      if (style.textOverflow === 'ellipsis' || /auto|scroll/.test(style.overflowX)) continue;
      if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0)
        out.push(el.tagName + ': ' + el.textContent.trim().slice(0, 40) + ' ' + el.scrollWidth + '>' + el.clientWidth);
    }
    // The screen itself never scrolls sideways.
    if (document.documentElement.scrollWidth > innerWidth) out.push('page wider than the window');
    return out;"""


LAYOUT = """
    // What the reader sees: paths, names and sizes read in their own order, a cut folder path
    // losing its beginning, each name beside its icon, the main button at the end side.
    const rtl = document.documentElement.dir === 'rtl';
    const faults = [];
    const charRect = (node, index) => { const r = document.createRange(); r.setStart(node, index);
                                         r.setEnd(node, index + 1); return r.getBoundingClientRect(); };
    const lastText = (el) => { const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); let n = null, t;
                               while ((t = w.nextNode())) if (t.textContent.trim()) n = t; return n; };
    for (const cell of document.querySelectorAll('[data-testid=source-table] tbody td[title]')) {
      const text = lastText(cell);
      const first = charRect(text, 0), last = charRect(text, text.length - 1);
      if (!(first.left < last.left)) faults.push('path or name read backwards: ' + cell.title);
      // The name stands beside its icon, on the page's start side.
      const icon = cell.querySelector('svg').getBoundingClientRect();
      const whole = document.createRange(); whole.selectNodeContents(text);
      const shown = whole.getBoundingClientRect();
      const apart = rtl ? icon.left - shown.right : shown.left - icon.right;
      if (apart > 12) faults.push('name apart from its icon: ' + cell.title + ' ' + Math.round(apart) + ' px');
      // A folder path that does not fit loses its beginning, where the folders differ least: the box
      // that cuts it runs right to left, so the cut and the ellipsis fall on the path's left side.
      // (WebKit reports no useful positions for characters hidden by an ellipsis.)
      const cutter = [cell, ...cell.querySelectorAll('*')].find(e => getComputedStyle(e).textOverflow === 'ellipsis');
      if (cell.querySelector('svg.lucide-folder') && cutter && cutter.scrollWidth > cutter.clientWidth + 1 &&
          getComputedStyle(cutter).direction !== 'rtl')
        faults.push('folder path cut at its end: ' + cell.title);
    }
    for (const cell of document.querySelectorAll('[data-testid=source-table] tbody td:nth-child(4)')) {
      const text = lastText(cell);
      if (!text || !text.length || text.textContent === '—') continue;
      if (!(charRect(text, 0).left < charRect(text, text.length - 1).left)) faults.push('size read backwards: ' + text.textContent);
    }
    const main = document.querySelector('main').getBoundingClientRect();
    const scan = document.querySelector('main button.btn-primary').getBoundingClientRect();
    const edge = rtl ? scan.left - main.left : main.right - scan.right;
    if (edge > 24) faults.push('the main button is not at the end side: ' + edge + ' px from it');
    return faults;"""


def screenshots(p):
    """The sources screen with a few folders, English, German and Arabic, at the smallest and the first size."""
    root = make_tree(os.path.join(p.root, "Pictures"), {
        "Holidays 2025 – Lisbon and the coast/a.jpg": b"1", "Family/b.jpg": b"2",
        "Camera uploads from the old phone that nobody sorted/c.jpg": b"3", "portrait.jpg": b"1234567"})
    picks = [os.path.join(root, n) for n in sorted(os.listdir(root))]
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps(picks))
    click(s, button("Add Folder"))
    wait_for(s, "return document.querySelectorAll('[data-testid=source-table] tbody tr').length === 4", "rows")
    os.makedirs(SHOTS, exist_ok=True)
    faults = []
    for language in ["en", "de", "ar"]:
        s.js("localStorage.setItem('pel-ui-language', arguments[0]); location.reload()", language)
        wait_for(s, "return document.readyState === 'complete' && document.documentElement.lang === arguments[0]"
                 " && document.querySelector('[data-testid=source-table]')", f"{language} page", 10, language)
        for width, height in [(900, 600), (1280, 800)]:
            s.call("POST", "/window/rect", {"width": width, "height": height})
            wait_for(s, "return innerWidth === arguments[0] && innerHeight === arguments[1]", "window size", 5,
                     width, height)
            time.sleep(0.3)
            name = os.path.join(SHOTS, f"sources-{language}-{width}x{height}.png")
            with open(name, "wb") as f:
                f.write(base64.b64decode(s.call("GET", "/screenshot")))
            faults += [f"{language} {width}x{height}: {fault}" for fault in s.js(OVERFLOW) + s.js(LAYOUT)]
            print(f"saved {name}")
    check(not faults, "cut or overflowing text:\n" + "\n".join(faults))



MIRRORED = """
    // Right to left, what stands at the start side must stand on the right: texts of the open menu,
    // the source table's heads, the sample pictures' indent; the settings panel's border faces the
    // content; a drive path reads in its own order.
    const rtl = document.documentElement.dir === 'rtl';
    const faults = [];
    const textRect = (el) => { const r = document.createRange(); r.selectNodeContents(el); return r.getBoundingClientRect(); };
    const fromStart = (box, inner) => Math.round(rtl ? box.right - inner.right : inner.left - box.left);
    for (const item of document.querySelectorAll('[role=menu] [role=menuitem]')) {
      const gap = fromStart(item.getBoundingClientRect(), textRect(item));
      if (gap > 16) faults.push('menu item away from its start side: ' + item.textContent + ' ' + gap + ' px');
      const text = [...item.childNodes].find(n => n.nodeType === 3);
      const at = text ? text.textContent.indexOf('/m') : -1;
      if (at >= 0) {
        const rect = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect(); };
        if (!(rect(at).left < rect(at + 1).left)) faults.push('drive path read backwards: ' + item.textContent);
      }
    }
    for (const head of document.querySelectorAll('[data-testid=source-table] thead th')) {
      if (!head.textContent.trim()) continue;
      const gap = fromStart(head.getBoundingClientRect(), textRect(head));
      if (gap > 12) faults.push('table head away from the side of its cells: ' + head.textContent + ' ' + gap + ' px');
    }
    const aside = document.querySelector('aside'), main = document.querySelector('main').getBoundingClientRect();
    const style = getComputedStyle(aside), box = aside.getBoundingClientRect();
    const [towards, away] = box.right <= main.left + 1 ? ['Right', 'Left'] : ['Left', 'Right'];
    if (style['border' + towards + 'Width'] !== '1px' || style['border' + away + 'Width'] !== '0px')
      faults.push('settings border not on the side of the content: ' + style.borderLeftWidth + ' / ' + style.borderRightWidth);
    const group = document.querySelector('[role=radiogroup]').getBoundingClientRect();
    const pictures = document.querySelector('[data-testid=sample-pictures]');
    const first = pictures.firstElementChild.getBoundingClientRect();
    const indent = fromStart(group, first);
    if (indent < 20 || indent > 28) faults.push('sample pictures indented ' + indent + ' px from the start side');
    return faults;"""


def arabic_mirrored(p):
    """The sources screen and its Scan Computer menu mirrored in Arabic (and left to right in English)."""
    root = make_tree(os.path.join(p.root, "Pictures"), {"Trip/a.jpg": b"1", "portrait.jpg": b"1234567"})
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([os.path.join(root, "Trip"), os.path.join(root, "portrait.jpg")]))
    click(s, button("Add Folder"))
    wait_for(s, "return document.querySelectorAll('[data-testid=source-table] tbody tr').length === 2", "rows")
    os.makedirs(SHOTS, exist_ok=True)
    faults = []
    for language in ["en", "ar"]:
        # The mark goes with the old page: the wait is for the reloaded one.
        s.js("window.__old = true; localStorage.setItem('pel-ui-language', arguments[0]); location.reload()", language)
        wait_for(s, "return !window.__old && document.readyState === 'complete' && document.documentElement.lang"
                 " === arguments[0] && document.querySelector('[data-testid=scan-buttons] button')", f"{language} page",
                 10, language)
        # The Scan Computer menu is the first of the scan buttons.
        s.js("document.querySelector('[data-testid=scan-buttons] button').click()")
        wait_for(s, "return document.querySelectorAll('[role=menu] [role=menuitem]').length === 3", "menu open")
        time.sleep(0.3)
        name = os.path.join(SHOTS, f"sources-{language}-menu.png")
        with open(name, "wb") as f:
            f.write(base64.b64decode(s.call("GET", "/screenshot")))
        print(f"saved {name}")
        faults += [f"{language}: {fault}" for fault in s.js(MIRRORED)]
        if s.js("return document.activeElement && document.activeElement.getAttribute('role')") != "menuitem":
            faults.append(f"{language}: the open menu does not hold the focus")
    check(not faults, "not mirrored:\n" + "\n".join(faults))

CASES = {f.__name__: f for f in [
    add_toggle_remove_folder, scope_wording, settings_survive_restart, arabic_and_back, scan_reaches_results,
    html_names_are_text, ten_thousand_paths, screenshots, arabic_mirrored,
]}

if __name__ == "__main__":
    run_case(CASES)
