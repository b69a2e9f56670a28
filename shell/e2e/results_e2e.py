"""End-to-end journeys of the results and blurry screens in the real window.

Usage: results_e2e.py <pelisto-under-test> <case>. Each case starts the program in its own Xvfb and home (see
harness.py), makes its photos with Pillow in its own folder, and drives the page as a user would:
WebDriver clicks and keys on the page's own controls, folders dropped as the shell delivers a drop,
the dialogs answered through PELISTO_TEST_DIALOG_ANSWER (read only by pelisto-under-test, see
harness.py), and a network share mounted for real in the program's own mount namespace.
"""

import csv
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time
import urllib.parse

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WebDriverError, run_case  # noqa: E402
from desktop import DragSource  # noqa: E402
from xinput import XInput  # noqa: E402
from page_e2e import (ELEMENT, OVERFLOW, button, check, click, confirm_delete, find, folder_row, keys, page_text,  # noqa: E402
                      wait_for, xpath_text)

SHOTS = os.environ.get("PELISTO_E2E_SHOTS", "/tmp/results-e2e")
HOME_KEY, ARROW_RIGHT = "\uE011", "\uE014"
COMMA_QUOTE = 'harbour, "copy".jpg'
RED_FRAME = "oklch(0.637 0.237 25.330999) 4px"  # the theme's red 500, 4 pixels


# --- photos ---


def scene(seed, size=(1600, 1200)):
    """A picture of its own: a two-colour sky and a few sharp-edged shapes, drawn from `seed`."""
    rnd = random.Random(seed)
    colour = lambda: tuple(rnd.randrange(30, 230) for _ in range(3))  # noqa: E731
    mask = Image.linear_gradient("L").resize(size)
    img = Image.composite(Image.new("RGB", size, colour()), Image.new("RGB", size, colour()), mask)
    draw = ImageDraw.Draw(img)
    w, h = size
    draw.rectangle([0, int(h * rnd.uniform(0.55, 0.8)), w, h], fill=colour())
    for _ in range(14):
        x, y = rnd.randrange(w), rnd.randrange(h)
        r = rnd.randrange(w // 30, w // 7)
        box = [x - r, y - r, x + r, y + r]
        kind = rnd.randrange(3)
        if kind == 0:
            draw.ellipse(box, fill=colour(), outline=(20, 20, 20), width=max(2, w // 400))
        elif kind == 1:
            draw.rectangle(box, fill=colour())
        else:
            draw.polygon([(x, y - r), (x + r, y + r), (x - r, y + r)], fill=colour())
    for i in range(0, w, max(8, w // 60)):  # fine stripes: plenty of edges for the sharpness score
        draw.line([i, h - h // 12, i + w // 120, h], fill=(250, 250, 250), width=2)
    return img


def save(img, path, quality=90):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, "JPEG", quality=quality)
    return path


def copy(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    return dst


def broken(path):
    """A file with a photo's extension that no decoder reads."""
    with open(path, "wb") as f:
        f.write(b"\xff\xd8\xff\xe0 this is not a picture " * 64)
    return path


def library(root):
    """Groups of byte copies (one with a resized version beside it), a pair of undecodable copies and a
    photo of its own. Answers {name: path}."""
    folder = os.path.join(root, "library")
    made = {}

    def put(name, img=None, of=None):
        path = os.path.join(folder, name)
        made[name] = save(img, path) if img is not None else copy(made[of], path)

    put("sunset.jpg", scene(1))
    put("sunset copy.jpg", of="sunset.jpg")
    put("sunset small.jpg", scene(1).resize((800, 600), Image.LANCZOS))
    put("harbour.jpg", scene(2, (1200, 1600)))
    put(COMMA_QUOTE, of="harbour.jpg")
    put("harbour (2).jpg", of="harbour.jpg")
    put("forest.jpg", scene(3))
    put("trip/forest.jpg", of="forest.jpg")
    put("meadow.jpg", scene(4, (2000, 1500)))
    put("meadow backup.jpg", of="meadow.jpg")
    made["broken.jpg"] = broken(os.path.join(folder, "broken.jpg"))
    put("broken copy.jpg", of="broken.jpg")
    put("alone.jpg", scene(5))
    return folder, made


# --- the page ---


def drop(s, *paths):
    """Paths dropped on the window, delivered as the shell delivers a drop."""
    find(s, "//*[@data-testid='drop-zone'] | //*[@data-testid='source-table']")
    for _ in range(20):
        # The screen subscribes to drops once it is shown; a drop before that reaches nobody.
        s.js("window.__pelisto.emit('drag-drop', { paths: arguments[0] })", list(paths))
        time.sleep(0.25)
        if all(s.js("return document.evaluate(arguments[0], document, null, 9).singleNodeValue !== null",
                    folder_row(path)) for path in paths):
            return
    raise AssertionError(f"the drop of {paths} was not listed")


def choose_method(s, exact):
    click(s, "//label[normalize-space()={}]/input".format(xpath_text("Exact Match" if exact else
                                                                       "Similar Match (Recommended)")))


def scanning(s):
    return s.js("return document.querySelector('[data-testid=scan-status]') !== null")


def wait_scan_done(s, timeout=90):
    wait_for(s, "return document.querySelector('[data-testid=groups-area]') &&"
                " !document.querySelector('[data-testid=scan-status]')", "the scan's answer", timeout)


def cards(s):
    """The photo cards drawn, in the page's order: id, name, marked, best, selected, thumbnail loaded."""
    return s.js("""return [...document.querySelectorAll('[data-testid=photo-card]')].map(c => {
        const img = c.querySelector('img');
        return { id: c.dataset.id, name: c.querySelector('p[title]').title,
                 marked: c.querySelector('input[type=checkbox]').checked,
                 best: [...c.querySelectorAll('span')].some(e => e.textContent === 'Keep'),
                 selected: c.getAttribute('aria-selected') === 'true',
                 frame: getComputedStyle(c).borderTopColor + ' ' + getComputedStyle(c).borderTopWidth,
                 thumb: img ? img.complete && img.naturalWidth > 0 : null };
    })""")


def card(s, name):
    return f"//*[@data-testid='photo-card'][.//p[@title={xpath_text(name)}]]"


def footer_delete(s):
    return s.js("const b = document.querySelector('[data-testid=footer-delete]');"
                "return [b.textContent, b.disabled]")


def resize(s, width, height):
    s.call("POST", "/window/rect", {"width": width, "height": height})
    wait_for(s, "return innerWidth === arguments[0] && innerHeight === arguments[1]", "window size", 5, width, height)
    time.sleep(0.4)


CUT_CELLS = """
    // Table texts that must show whole: the heads and every cell but the name, which is cut with
    // an ellipsis and has its tooltip; and a name column too narrow to read a name in.
    const out = [];
    for (const el of document.querySelectorAll('[role=columnheader], [role=cell]:not([title])'))
      if (el.scrollWidth > el.clientWidth + 1) out.push('cut: ' + el.textContent + ' ' + el.scrollWidth + '>' + el.clientWidth);
    for (const el of document.querySelectorAll('[role=cell][title]'))
      if (el.clientWidth < 80) out.push('name column ' + el.clientWidth + ' px wide');
    return [...new Set(out)];"""


READING = """
    // Sizes, dates, resolutions and paths read in their own order on a right-to-left page too: the
    // first character of each such value stands left of its last.
    const value = /\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}|\\d+(?:\\.\\d+)? (?:B|KB|MB|GB|TB)|\\d+ x \\d+|\\/[^\\s(),]+/g;
    const where = ['[data-testid=groups-area]', '[data-testid=preview-panel]', '[data-testid=blurry-list]',
                   '[role=dialog]', '[data-testid=delete-notice]'].flatMap(q => [...document.querySelectorAll(q)]);
    const summary = document.querySelector('[data-testid=summary-delete]');
    if (summary) where.push(summary.parentNode);
    const at = (node, i) => { const r = document.createRange(); r.setStart(node, i); r.setEnd(node, i + 1);
                              return r.getBoundingClientRect(); };
    const out = [];
    for (const root of where) {
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node; (node = walk.nextNode());) {
        for (const m of node.textContent.matchAll(value)) {
          const first = at(node, m.index), last = at(node, m.index + m[0].length - 1);
          if (first.width === 0 || last.width === 0 || Math.abs(first.top - last.top) > 4) continue;  // cut or wrapped
          if (!(first.left < last.left)) out.push('read backwards: ' + m[0]);
        }
      }
    }
    return [...new Set(out)];"""


END_SIDE = """
    // What closes a row stands at its end side, the right in English and the left in Arabic: the
    // footer's Delete Marked, the summary's link, the slider of the tool bar.
    const rtl = document.documentElement.dir === 'rtl';
    const out = [];
    for (const el of document.querySelectorAll('footer .btn-primary, .btn-link, input[type=range]')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0) continue;
      let row = el.parentElement;
      while (row.parentElement && row.getBoundingClientRect().width < innerWidth * 0.6) row = row.parentElement;
      const box = row.getBoundingClientRect();
      const apart = rtl ? r.left - box.left : box.right - r.right;
      if (apart > 24) out.push((el.textContent || el.getAttribute('aria-label')) + ' ' + Math.round(apart) + ' px from the end');
    }
    return out;"""


def shot(s, name, size=None):
    if size:
        resize(s, *size)
    time.sleep(0.3)  # colour changes fade in over 150 ms
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    with open(path, "wb") as f:
        f.write(s.screenshot_png())
    print(f"saved {path}")
    return s.js(OVERFLOW) + s.js(CUT_CELLS) + s.js(READING) + s.js(END_SIDE)


def export(s, fmt, target):
    """Export Report → the format's item; answers the text the shell wrote at the dialog's answer."""
    if os.path.exists(target):
        os.remove(target)
    click(s, button("Export Report"))
    click(s, "//*[@role='menu']/button[normalize-space()={}]".format(
        xpath_text("Export as JSON" if fmt == "json" else "Export as CSV")))
    deadline = time.time() + 10
    while not os.path.exists(target) or os.path.getsize(target) == 0:
        check(time.time() < deadline, f"no {fmt} report written")
        time.sleep(0.05)
    time.sleep(0.2)
    with open(target, "rb") as f:
        data = f.read()
    check(not data.startswith(b"\xef\xbb\xbf"), "the report starts with a byte-order mark")
    return data.decode()


def trash_entries(p):
    """The Trash's entries that hold their file, by the base name of the path each info records
    (numbered where the Trash held the name already): [(stored name, info text)]."""
    info_dir = os.path.join(p.data_home, "Trash", "info")
    files = os.path.join(p.data_home, "Trash", "files")
    entries = {}
    if not os.path.isdir(info_dir):
        return entries
    for info in os.listdir(info_dir):
        stored = info[:-len(".trashinfo")]
        if not info.endswith(".trashinfo") or not os.path.lexists(os.path.join(files, stored)):
            continue
        with open(os.path.join(info_dir, info)) as f:
            text = f.read()
        for line in text.split("\n"):
            if line.startswith("Path="):
                own = urllib.parse.unquote(line[5:], errors="surrogateescape")
                entries.setdefault(os.path.basename(own), []).append((stored, text))
    return entries


def trash(p):
    return sorted(name for name, held in trash_entries(p).items() for _ in held)


def trash_info(p, name):
    return trash_entries(p)[name][0][1]


def trash_file(p, name):
    return os.path.join(p.data_home, "Trash", "files", trash_entries(p)[name][0][0])


# --- journeys ---

RECORDER = """
    // What streams: the test's own subscription to the groups, and whether a card stood on the
    // screen while the footer still showed the running scan.
    const seen = window.__seen = { groups: [], cardWhileScanning: false };
    new MutationObserver(() => {
      if (document.querySelector('[data-testid=photo-card]') && document.querySelector('[data-testid=scan-status]'))
        seen.cardWhileScanning = true;
    }).observe(document.body, { childList: true, subtree: true });
    window.__pelisto.listen('scan-group', (e) => seen.groups.push({ id: e.payload.id,
        paths: e.payload.files.map((f) => f.path),
        marked: e.payload.files.filter((f) => f.marked).map((f) => f.path) })).then(() => done());"""


def stamp(paths):
    """Distinct modification times in the order given, a minute apart: the newest is the last."""
    base = time.time() - 86400
    for i, path in enumerate(paths):
        os.utime(path, (base + 60 * i, base + 60 * i))


def reveal(s, xpath):
    """Scrolls the groups area until the element is drawn (only what is in view is)."""
    height = s.js("return document.querySelector('[data-testid=groups-area]').scrollHeight")
    for top in range(0, height + 200, 150):
        s.js("document.querySelector('[data-testid=groups-area]').scrollTop = arguments[0]", top)
        time.sleep(0.1)
        if s.js("return document.evaluate(arguments[0], document, null, 9).singleNodeValue !== null", xpath):
            return find(s, xpath)
    raise AssertionError(f"never drawn: {xpath}")


def groups_by_names(report):
    return sorted(sorted(os.path.basename(f["path"]) for f in g["files"]) for g in report["groups"])


def notice_lines(s):
    return s.js("return [...document.querySelectorAll('[data-testid=delete-notice] p[data-line]')]"
                ".map(p => [p.dataset.line, p.textContent])")


def dialog_text(s):
    return s.js("const d = document.querySelector('[role=dialog]'); return d ? d.innerText : null")


def scan_mark_delete_export(p):
    folder, made = library(p.root)
    # Created in this order, each a minute after the one before: every copy is newer than its original.
    stamp(list(made.values()))
    report_path = os.path.join(p.root, "reports", "report.out")
    os.makedirs(os.path.dirname(report_path))
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps(report_path))
    drop(s, folder)
    choose_method(s, exact=True)
    s.js_async(RECORDER)
    click(s, button("Scan"))
    # The results screen comes at once, before any group.
    find(s, "//*[@data-testid='groups-area']")
    wait_scan_done(s)
    seen = s.js("return window.__seen")

    final = json.loads(export(s, "json", report_path))
    streamed = {g["id"]: g["paths"] for g in seen["groups"]}
    answered = {g["id"]: [f["path"] for f in g["files"]] for g in final["groups"]}
    check(streamed == answered, f"streamed groups {streamed} differ from the final ones {answered}")
    print("a group was on the screen before the scan's answer" if seen["cardWhileScanning"] else
          "every group came with the scan's answer (the streamed ones equal it)")
    check(groups_by_names(final) == sorted([
        ["sunset copy.jpg", "sunset.jpg"], sorted(["harbour.jpg", COMMA_QUOTE, "harbour (2).jpg"]),
        ["forest.jpg", "forest.jpg"], ["meadow backup.jpg", "meadow.jpg"], ["broken copy.jpg", "broken.jpg"]]),
        f"groups: {groups_by_names(final)}")
    undecodable = {made["broken.jpg"], made["broken copy.jpg"]}
    for group in final["groups"]:
        for f in group["files"]:
            # The back end's proposal: every file marked but the best photo and the undecodable ones.
            check(f["marked"] == (not f["isBest"] and f["path"] not in undecodable), f"proposed mark of {f}")
            check((f["width"] > 0) == (f["path"] not in undecodable), f"image size of {f}")
    # The first file of the first group is selected and previewed.
    first = final["groups"][0]["files"][0]
    wait_for(s, "return document.querySelector('[data-testid=preview-panel] dd[title]')?.title === arguments[0]",
             "the first file in the preview", 5, os.path.basename(first["path"]))
    shown = cards(s)
    check(shown and all(c["thumb"] for c in shown if c["name"] not in ("broken.jpg", "broken copy.jpg")),
          f"thumbnails not loaded: {shown}")

    # An undecodable photo shows the file icon on its card and in the preview, which then opens nothing.
    reveal(s, card(s, "broken.jpg"))
    click(s, card(s, "broken.jpg") + "//p[@title]")
    wait_for(s, "return document.querySelector('[data-testid=preview-panel] dd[title]')?.title === 'broken.jpg'",
             "broken.jpg previewed")
    find(s, card(s, "broken.jpg") + "//*[@data-testid='no-thumbnail']")
    find(s, "//*[@data-testid='preview-box']//*[@data-testid='no-thumbnail']")
    click(s, "//*[@data-testid='preview-box']")
    time.sleep(0.3)
    check(s.js("return document.querySelector('[data-testid=enlarged-preview]') === null"), "enlarged without a picture")

    # Auto Mark: in every group the best photo (else the first file) stays, all others are marked.
    click(s, button("UnMark all"))
    check(footer_delete(s) == ["Delete Marked", True], f"after UnMark all: {footer_delete(s)}")
    click(s, button("Auto Mark"))
    marked = json.loads(export(s, "json", report_path))
    for group in marked["groups"]:
        files = group["files"]
        keeper = next((f for f in files if f["isBest"]), files[0])
        check([f["marked"] for f in files] == [f is not keeper for f in files], f"Auto Mark in {group}")
    check(footer_delete(s) == [f"Delete Marked ({sum(len(g['files']) - 1 for g in marked['groups'])})", False],
          f"footer after Auto Mark: {footer_delete(s)}")

    # Keep Oldest: the oldest file of each group stays, whether it is the best photo or not.
    click(s, button("Selection Assistant"))
    items = s.js("return [...document.querySelectorAll('[role=menu] button')].map(b => b.textContent)")
    check(items == ["Keep Newest", "Keep Oldest", "Keep Largest", "Keep Highest Resolution"], f"rules: {items}")
    click(s, "//*[@role='menu']/button[normalize-space()='Keep Oldest']")
    oldest = json.loads(export(s, "json", report_path))
    for group in oldest["groups"]:
        files = group["files"]
        keeper = min(files, key=lambda f: os.stat(f["path"]).st_mtime)
        check([f["marked"] for f in files] == [f is not keeper for f in files], f"Keep Oldest in {group}")
    # A best photo that the rule marked keeps its badge under the red frame.
    best_marked = [os.path.basename(f["path"]) for g in oldest["groups"] for f in g["files"]
                   if f["isBest"] and f["marked"]]
    check(best_marked, "no best photo was newer than its copies")
    reveal(s, card(s, best_marked[0]))
    c = next(c for c in cards(s) if c["name"] == best_marked[0])
    check(c["marked"] and c["best"] and c["frame"] == RED_FRAME, f"marked best photo: {c}")

    # Marking the last unmarked file of a group is refused: its box stays clear, nothing changes.
    before = footer_delete(s)
    last = card(s, "harbour.jpg")
    reveal(s, last)
    click(s, last + "//input[@type='checkbox']")
    time.sleep(0.3)
    check(s.js("return arguments[0].checked", {ELEMENT: find(s, last + "//input[@type='checkbox']")}) is False,
          "the last unmarked file of a group was marked")
    check(footer_delete(s) == before, f"the count changed: {before} → {footer_delete(s)}")
    check(json.loads(export(s, "json", report_path))["groups"] == oldest["groups"], "a refused mark changed the marks")
    # Unmarking is never refused: the copy with the awkward name stays, and so its group does.
    click(s, card(s, COMMA_QUOTE) + "//input[@type='checkbox']")
    wait_for(s, "return !arguments[0].checked", "the copy unmarked", 5,
             {ELEMENT: find(s, card(s, COMMA_QUOTE) + "//input[@type='checkbox']")})
    errors = shot(s, "results-large-marked-en-1280x800", (1280, 800))

    # A marked file that vanished before the delete, and the others to the Trash.
    to_delete = [f["path"] for g in oldest["groups"] for f in g["files"]
                 if f["marked"] and os.path.basename(f["path"]) != COMMA_QUOTE]
    vanished = made["meadow backup.jpg"]
    check(vanished in to_delete, f"meadow backup.jpg is not marked: {to_delete}")
    kept_bytes = {path: open(path, "rb").read() for path in to_delete}
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    time.sleep(0.5)  # the delete preview's answer: no network line for a local folder
    text = dialog_text(s)
    check(text.startswith("Delete marked photos?\n") and
          f"{len(to_delete)} photo(s) will be moved to the Trash. At least one photo is kept in every group."
          in text and "network" not in text, f"dialog: {text}")
    errors += shot(s, "results-delete-dialog-en-1280x800")
    os.remove(vanished)
    confirm_delete(s)
    find(s, "//*[@data-testid='delete-notice']", 20)
    lines = notice_lines(s)
    trashed = len(to_delete) - 1
    check(lines == [["missing", "1 marked file(s) were no longer on disk - they were removed from the list. "
                                "Re-scan to see the current state of your folders."],
                    ["recycled", f"{trashed} file(s) moved to the Trash."]], f"notice: {lines}")
    errors += shot(s, "results-delete-notice-en-1280x800")
    # The files are in the test's own Trash, each with its record of where it came from.
    gone = [path for path in to_delete if path != vanished]
    check(trash(p) == sorted(os.path.basename(path) for path in gone), f"trash: {trash(p)} for {gone}")
    for path in gone:
        check(not os.path.lexists(path), f"still on disk: {path}")
        name = os.path.basename(path)
        with open(trash_file(p, name), "rb") as f:
            check(f.read() == kept_bytes[path], f"{name} in the Trash is not the file deleted")
        info = trash_info(p, name).split("\n")
        recorded = [urllib.parse.unquote(line[5:]) for line in info if line.startswith("Path=")]
        check(info[0] == "[Trash Info]" and recorded == [path] and
              any(line.startswith("DeletionDate=") and len(line) == len("DeletionDate=2026-01-01T00:00:00")
                  for line in info), f"{name}.trashinfo: {info}")
    for g in oldest["groups"]:
        for f in g["files"]:
            if f["path"] not in to_delete:
                check(os.path.exists(f["path"]), f"a kept file is gone: {f['path']}")
    # Groups left with one file are gone from the screen; the one with two unmarked files stays.
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length === 2", "one group left")
    check(sorted(c["name"] for c in cards(s)) == sorted([COMMA_QUOTE, "harbour.jpg"]), f"left: {cards(s)}")
    check(footer_delete(s) == ["Delete Marked", True], f"footer after the delete: {footer_delete(s)}")

    # Both reports of what is left, read back.
    text = export(s, "json", report_path)
    report = json.loads(text)
    check(text == json.dumps(report, indent=2, ensure_ascii=False), "JSON layout")
    check(list(report) == ["generatedAt", "summary", "groups"], f"top keys {list(report)}")
    check(time.strptime(report["generatedAt"][:19], "%Y-%m-%dT%H:%M:%S") and
          len(report["generatedAt"]) == 24 and report["generatedAt"].endswith("Z"), report["generatedAt"])
    check(report["summary"] == {"totalGroups": 1, "totalDuplicates": 1, "spaceToSaveBytes": 0,
                                "spaceToSaveHuman": "0 KB"}, f"summary {report['summary']}")
    files = report["groups"][0]["files"]
    check(all(list(f) == ["path", "size", "width", "height", "blurScore", "isBest", "marked"] for f in files),
          f"file keys {files}")
    awkward = made[COMMA_QUOTE]
    check(sorted(f["path"] for f in files) == sorted([awkward, made["harbour.jpg"]]) and
          not any(f["marked"] for f in files), f"files {files}")
    check(all(f["size"] == os.path.getsize(f["path"]) and (f["width"], f["height"]) == (1200, 1600) for f in files),
          f"sizes {files}")

    text = export(s, "csv", report_path)
    lines = text.split("\r\n")
    check(not text.endswith("\n") and "\n" not in text.replace("\r\n", ""), "CSV line breaks")
    check(lines[:5] == ["# Total groups,1", "# Total duplicates,1", "# Space to save (bytes),0", "",
                        "group,path,size,width,height,blurScore,isBest,marked"], f"CSV head {lines[:5]}")
    check(len(lines) == 7, f"CSV lines {lines}")
    quoted = '"' + awkward.replace('"', '""') + '"'
    row = next(line for line in lines[5:] if quoted in line)
    check(row.startswith(report["groups"][0]["id"] + "," + quoted + ","), f"CSV quoting: {row}")
    rows = list(csv.reader(io.StringIO("\n".join(lines[4:]))))
    group_id = report["groups"][0]["id"]
    as_csv = lambda v: json.dumps(v) if not isinstance(v, str) else v  # noqa: E731
    check(rows[1:] == [[group_id] + [as_csv(f[k]) for k in ("path", "size", "width", "height", "blurScore", "isBest",
                                                             "marked")] for f in files],
          f"CSV rows {rows} against the JSON's {files}")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def many_pairs(root, count, size=(1800, 1350)):
    """`count` groups of two byte copies: a few pictures, each file made distinct by bytes after its
    end-of-image marker, which decoders do not read."""
    folder = os.path.join(root, "many")
    os.makedirs(folder)
    pictures = []
    for seed in range(6):
        out = io.BytesIO()
        scene(100 + seed, size).save(out, "JPEG", quality=90)
        pictures.append(out.getvalue())
    paths = []
    for i in range(count):
        data = pictures[i % len(pictures)] + f"#{i}".encode()
        for name in (f"p{i:04}.jpg", f"p{i:04} copy.jpg"):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
    return folder, paths


def long_answer_arrives_whole(p):
    """A scan's answer of about a megabyte, which the shell hands over as an argument rather than
    inside a script, reaches the page whole: every group, with its own files, in the streamed set."""
    folder, paths = many_pairs(p.root, 800, size=(16, 12))
    s = p.start()
    s.js_async(RECORDER)
    params = {"folders": [{"path": folder, "includeSubfolders": True, "enabled": True}], "files": [],
              "fileScope": "photos", "comparisonMethod": "exact", "accuracy": "medium", "matchingLevel": 60,
              "bitmapSize": 64, "timeInterval": 30, "gps": 5, "includeRotated": False, "includeFlipped": False}
    outcome, answer = s.invoke("scan", {"params": params})
    check(outcome == "ok", f"the scan failed: {answer}")
    size = len(json.dumps(answer, ensure_ascii=False).encode())
    check(size >= 256 * 1024, f"the answer is {size} bytes, too short to take the long road")
    pairs = {tuple(sorted(paths[i:i + 2])) for i in range(0, len(paths), 2)}
    got = [tuple(sorted(f["path"] for f in g["files"])) for g in answer["groups"]]
    check(len(got) == 800 and set(got) == pairs, f"{len(got)} groups, {len(set(got) - pairs)} of them unexpected")
    streamed = s.js("return window.__seen.groups.map(g => g.id)")
    check(sorted(streamed) == sorted(g["id"] for g in answer["groups"]), "the answer and the streamed groups differ")
    # A call after it is answered as before.
    check(s.invoke("no_such_command")[0] == "err", "a command after the long answer")
    print(f"answer of {size} bytes, {len(got)} groups")


def groups_height(s):
    return s.js("return document.querySelector('[data-testid=groups-area]').scrollHeight")


def stop_part_way(p):
    big, big_files = many_pairs(p.root, 400)
    folder, made = library(p.root)
    s = p.start()
    drop(s, big)
    choose_method(s, exact=True)
    s.js_async(RECORDER)
    click(s, button("Scan"))
    wait_for(s, "return window.__seen.cardWhileScanning", "a group on the screen while the scan runs", 60)
    status = s.js("return document.querySelector('[data-testid=scan-status]').textContent")
    phases = ("Collecting files…", "Scanning images…", "Comparing images…", "Analyzing photos…", "Finishing up…")
    check(status.startswith(phases), f"status: {status}")
    click(s, button("Stop"))
    # Stopped at once: no progress, no Stop button, no busy icon; the groups streamed so far stay, and
    # the footer says they are incomplete.
    check(s.js("return document.querySelector('[data-testid=scan-status]') === null") and
          s.js("return document.querySelector('[data-testid=footer-busy]') === null"), "still shown as scanning")
    stopped = s.js("return document.querySelector('[data-testid=scan-stopped]')?.textContent")
    check(stopped == "Scan stopped — the results are incomplete.", f"stopped status: {stopped}")
    check(s.js("return ![...document.querySelectorAll('button')].some(b => b.textContent === 'Stop')"), "Stop shown")
    height = groups_height(s)
    kept = len(cards(s))
    check(kept > 0, "the streamed groups went with the stop")
    errors = shot(s, "results-stopped-en-1280x800", (1280, 800))
    # The stopped scan's later groups never reach the screen.
    time.sleep(3)
    check(groups_height(s) == height, "groups arrived after the stop")
    streamed = len(s.js("return window.__seen.groups"))
    check(streamed < 400, f"the scan ran to its end ({streamed} groups) before the stop reached it")
    print(f"stopped after {streamed} of 400 groups; {kept} cards drawn")
    text = page_text(s)
    check("Duplicate Group 1" in text and "No duplicates found." not in text, "the stopped result is not shown")
    check(footer_delete(s)[1] is False, "the stopped result's marks cannot be deleted")
    # Nothing was deleted.
    check(all(os.path.exists(path) for path in big_files), "a file went missing")
    check(trash(p) == [], f"trash: {trash(p)}")

    # The next scan works, and holds only its own groups.
    click(s, button("Back"))
    row = folder_row(big)
    click(s, row + "//button[@aria-label='Remove']")
    drop(s, folder)
    wait_for(s, "return !document.evaluate(arguments[0], document, null, 9).singleNodeValue.disabled",
             "Scan enabled again", 10, button("Scan"))
    click(s, button("Scan"))
    wait_scan_done(s)
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length > 0", "the new groups")
    names = set()
    for top in range(0, groups_height(s) + 150, 150):
        s.js("document.querySelector('[data-testid=groups-area]').scrollTop = arguments[0]", top)
        time.sleep(0.1)
        names |= {c["name"] for c in cards(s)}
    check(names == {os.path.basename(path) for name, path in made.items() if name not in ("alone.jpg",
                                                                                         "sunset small.jpg")},
          f"cards of the next scan: {sorted(names)}")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def blurry_shots(root):
    """Sharp photos, the same scenes blurred by more and more, and an undecodable file."""
    folder = os.path.join(root, "shots")
    made = {}
    for i, name in enumerate(["lake.jpg", "tower.jpg", "garden.jpg"]):
        made[name] = save(scene(20 + i), os.path.join(folder, name))
    for radius, name in [(2, "shaky.jpg"), (5, "foggy.jpg"), (12, "smeared.jpg")]:
        made[name] = save(scene(30 + radius).filter(ImageFilter.GaussianBlur(radius)), os.path.join(folder, name))
    made["broken.jpg"] = broken(os.path.join(folder, "broken.jpg"))
    return folder, made


def blurry_rows(s):
    return s.js("""return [...document.querySelectorAll('[data-testid=blurry-row]')].map(r => {
        const img = r.querySelector('img');
        return { id: r.dataset.id, name: r.querySelector('[title]').textContent,
                 score: (t => /^\d+$/.test(t) ? Number(t) : t)(r.querySelector('[data-testid=blur-score]').textContent),
                 marked: r.querySelector('input[type=checkbox]').checked,
                 thumb: img ? img.complete && img.naturalWidth > 0 : null };
    })""")


def slider(s, label):
    return s.js("const i = document.querySelector(`input[aria-label='${arguments[0]}']`);"
                "return [Number(i.min), Number(i.max), Number(i.value)]", label)


def blurry_threshold_delete(p):
    folder, made = blurry_shots(p.root)
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([folder]))
    click(s, button("Add Folder"))
    find(s, folder_row(folder))
    click(s, button("Find Blurry Photos"))
    find(s, "//section[@aria-label='Blurry Photos']")
    wait_for(s, "return document.querySelectorAll('[data-testid=blurry-row]').length > 0 ||"
                " document.body.innerText.includes('No blurry photos below')", "the blurry list", 60)
    # Move the threshold to the top first: every photo is listed, the least sharp first.
    lo, hi, value = slider(s, "Sharpness threshold")
    check((lo, value) == (0, min(75, hi)), f"slider at the start: {(lo, hi, value)}")
    keys(s, "//input[@aria-label='Sharpness threshold']", "\uE010")  # End
    wait_for(s, "return document.querySelectorAll('[data-testid=blurry-row]').length === arguments[0]",
             "every photo listed", 5, len(made))
    rows = blurry_rows(s)
    check(rows[0]["name"] == "broken.jpg" and rows[0]["score"] == "cannot be read" and rows[0]["thumb"] is None,
          f"the undecodable photo: {rows[0]}")
    rows[0]["score"] = 0  # it scores 0, which places it first
    scores = [r["score"] for r in rows]
    check(scores == sorted(scores), f"not from least to most sharp: {rows}")
    check(all(r["thumb"] for r in rows[1:]), f"thumbnails: {rows}")
    order = [r["name"] for r in rows]
    check(order.index("smeared.jpg") < order.index("foggy.jpg") < order.index("shaky.jpg"), f"order {order}")
    blurred = ["broken.jpg", "smeared.jpg", "foggy.jpg", "shaky.jpg"]
    top_blurred = max(r["score"] for r in rows if r["name"] in blurred)
    least_sharp = min(r["score"] for r in rows if r["name"] not in blurred)
    check(top_blurred < least_sharp, f"a blurred photo scores above a sharp one: {rows}")
    check(hi == max(scores) or hi == max(scores) + 1, f"slider maximum {hi} for {scores}")
    # The threshold between the blurred and the sharp photos, moved with the keyboard.
    threshold = int(top_blurred) + 1
    keys(s, "//input[@aria-label='Sharpness threshold']", HOME_KEY + ARROW_RIGHT * threshold)
    wait_for(s, "return document.querySelectorAll('[data-testid=blurry-row]').length === 4", "the blurred four")
    check(slider(s, "Sharpness threshold")[2] == threshold, f"slider value {slider(s, 'Sharpness threshold')}")
    text = page_text(s)
    check(f"Sharpness threshold: {threshold}" in text and "Blurry photos shown : 4" in text, "caption and summary")
    check([r["name"] for r in blurry_rows(s)] == blurred, f"rows {blurry_rows(s)}")
    click(s, "//*[@data-testid='blurry-row'][.//*[@title={}]]".format(xpath_text(made["foggy.jpg"])))
    wait_for(s, "return document.querySelector('[data-testid=preview-panel] dd[title]')?.title === 'foggy.jpg'",
             "foggy.jpg previewed")
    click(s, button("Mark all blurry"))
    # A photo that could not be read is no blurry photo: it is left to a tick of its own.
    wait_for(s, "return [...document.querySelectorAll('[data-testid=blurry-row] input')].map(i => i.checked).join()"
                " === 'false,true,true,true'", "every readable shown photo marked")
    check(s.js("return [...document.querySelectorAll('footer button')].pop().textContent") == "Delete Marked (3)",
          "footer count")
    errors = shot(s, "blurry-marked-unreadable-left-en-1280x800", (1280, 800))
    click(s, "//*[@data-testid='blurry-row'][.//*[@title={}]]//input".format(xpath_text(made["broken.jpg"])))
    check(s.js("return [...document.querySelectorAll('footer button')].pop().textContent") == "Delete Marked (4)",
          "footer count")
    errors += shot(s, "blurry-marked-en-1280x800", (1280, 800))
    errors += shot(s, "blurry-marked-en-900x600", (900, 600))
    resize(s, 1280, 800)
    click(s, "//footer" + button("Delete Marked (4)"))
    find(s, "//*[@role='dialog']")
    time.sleep(0.5)
    text = dialog_text(s)
    check(text.startswith("Delete marked photos?\n4 photo(s) will be moved to the Trash.") and
          "kept in every group" not in text and "network" not in text, f"dialog: {text}")
    confirm_delete(s)
    find(s, "//*[normalize-space()='No blurry photos below the current threshold.']", 20)
    check(s.js("return document.querySelector('[data-testid=delete-notice]')") is None, "a notice after a clean delete")
    check(trash(p) == sorted(blurred), f"trash: {trash(p)}")
    for name, path in made.items():
        check(os.path.exists(path) == (name not in blurred), f"{name} on disk: {os.path.exists(path)}")
    # The sharp photos come back, unmarked, when the threshold goes up again.
    keys(s, "//input[@aria-label='Sharpness threshold']", "\uE010")
    wait_for(s, "return document.querySelectorAll('[data-testid=blurry-row]').length === 3", "the sharp three")
    check(not any(r["marked"] for r in blurry_rows(s)), "a sharp photo was marked")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def card_names(s):
    """Every card's name, the groups area scrolled through (only what is in view is drawn)."""
    names = []
    for top in range(0, groups_height(s) + 150, 150):
        s.js("document.querySelector('[data-testid=groups-area]').scrollTop = arguments[0]", top)
        time.sleep(0.1)
        names += [c["name"] for c in cards(s) if c["name"] not in names]
    s.js("document.querySelector('[data-testid=groups-area]').scrollTop = 0")
    time.sleep(0.1)
    return names


def metadata(s):
    return dict(s.js("return [...document.querySelectorAll('[data-testid=preview-panel] dl > div')]"
                     ".map(r => [r.querySelector('dt').textContent, r.querySelector('dd').textContent])"))


def exact_scan(p, folder):
    """The program started, `folder` dropped on it and scanned for exact copies to the end."""
    s = p.start()
    drop(s, folder)
    choose_method(s, exact=True)
    click(s, button("Scan"))
    wait_scan_done(s)
    return s


def scanned_library(p, exact):
    """The library added as a folder and scanned by one method; answers the session, the folder
    and the photos."""
    folder, made = library(p.root)
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([folder]))
    click(s, button("Add Folder"))
    find(s, folder_row(folder))
    choose_method(s, exact=exact)
    click(s, button("Scan"))
    wait_scan_done(s)
    return s, folder, made


def view_modes_and_preview(p):
    s, folder, made = scanned_library(p, exact=False)
    # The similar method puts the resized version beside its original and byte copy.
    names = card_names(s)
    check({"sunset.jpg", "sunset copy.jpg", "sunset small.jpg"} <= set(names), f"similar groups: {names}")
    errors = []
    views = [("large", "Large icons", 160), ("small", "Small icons", 112), ("table", "Table", None)]
    for mode, title, width in views:
        click(s, f"//button[@title={xpath_text(title)}]")
        pressed = s.js("return [...document.querySelectorAll('button[aria-pressed]')].filter(b => b.title)"
                       ".map(b => [b.title, b.getAttribute('aria-pressed')])")
        check(pressed == [[t, "true" if t == title else "false"] for _, t, _ in views], f"{mode}: {pressed}")
        if width:
            wait_for(s, "return [...document.querySelectorAll('[data-testid=photo-card]')].every("
                        "c => c.getBoundingClientRect().width === arguments[0])", f"{mode} cards", 5, width)
            lines = s.js("return [...document.querySelectorAll('[data-testid=photo-card]')]"
                         ".map(c => c.querySelectorAll('p').length)")
            check(set(lines) == {2 if mode == "large" else 1}, f"{mode}: lines under the pictures {lines}")
        else:
            heads = s.js("return [...document.querySelector('[role=rowgroup]').querySelectorAll('[role=columnheader]')]"
                         ".map(h => h.textContent)")
            check(heads == ["Delete", "Name", "Size", "Date", "Resolution", "Sharpness"], f"table heads {heads}")
            row = s.js("""const cell = [...document.querySelectorAll('[role=row] [role=cell][title]')]
                              .find(c => c.textContent === 'sunset small.jpg');
                          return [...cell.parentNode.querySelectorAll('[role=cell]')].map(c => c.textContent)""")
            check(row[4] == "800 x 600" and row[5].isdigit(), f"the resized version's row {row}")
        errors += shot(s, f"results-{mode}-en-1280x800", (1280, 800))
        if mode != "small":
            errors += shot(s, f"results-{mode}-en-900x600", (900, 600))
            resize(s, 1280, 800)

    # A click on a card outside its box selects it; the preview shows its picture and metadata.
    click(s, f"//button[@title={xpath_text('Large icons')}]")
    sunset = card(s, "sunset.jpg")
    reveal(s, sunset)
    marked_before = footer_delete(s)
    click(s, sunset + "//p[@title]")
    wait_for(s, "return document.querySelector('[data-testid=preview-panel] dd[title]')?.title === 'sunset.jpg'",
             "sunset.jpg previewed")
    check(footer_delete(s) == marked_before, "selecting changed a mark")
    meta = metadata(s)
    stat = os.stat(made["sunset.jpg"])
    expected = {"File Name": "sunset.jpg", "Image Size": "1600 x 1200", "Rating": "—", "Keywords": "—"}
    check({k: meta.get(k) for k in expected} == expected, f"metadata {meta}")
    check(meta["File Created"] == meta["File Modified"] == time.strftime("%Y-%m-%d %H:%M",
                                                                         time.localtime(stat.st_mtime)),
          f"dates {meta}")
    check(meta["Folder Name"] in (folder, os.path.basename(folder)), f"folder {meta['Folder Name']}")
    box = "//*[@data-testid='preview-box']"
    check(s.js("return arguments[0].title", {ELEMENT: find(s, box)}) == "Click to enlarge — press any key to close",
          "the preview box's tooltip")
    wait_for(s, "const i = document.querySelector('[data-testid=preview-box] img');"
                "return i && i.complete && i.naturalWidth > 0", "the thumbnail in the preview")
    # The enlarged view loads the photo's own file, full size, through the local-file path.
    click(s, box)
    find(s, "//*[@data-testid='enlarged-preview']")
    loaded = wait_for(s, """const i = document.querySelector('[data-testid=enlarged-preview] img');
        return i && i.complete && i.naturalWidth > 0 && [i.naturalWidth, i.naturalHeight, i.src]""",
                      "the full picture", 10)
    check(loaded[:2] == [1600, 1200] and re.fullmatch(
        re.escape("app://localhost/__asset/" + urllib.parse.quote(made["sunset.jpg"], safe="")) + r"\?v=\d+",
        loaded[2]), f"enlarged picture {loaded}")
    check(s.js("return document.querySelector('[data-testid=enlarged-preview] p').textContent") == "sunset.jpg",
          "caption")
    errors += shot(s, "results-enlarged-preview-en-1280x800")
    keys(s, "//body", "x")
    wait_for(s, "return document.querySelector('[data-testid=enlarged-preview]') === null", "closed by a key")
    errors += shot(s, "results-preview-en-1280x800")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def mount_of(pid, folder):
    """The file-system type the process `pid` sees mounted at `folder`, or None."""
    kind = None
    with open(f"/proc/{pid}/mountinfo") as f:
        for line in f:  # the last mount over the folder is the one seen there
            fields = line.split()
            if fields[4] == folder:
                kind = fields[fields.index("-") + 1]
    return kind


def network_share_warning(p):
    nas = os.path.join(p.root, "nas")
    made = {name: save(scene(40 + i), os.path.join(nas, name)) for i, name in enumerate(["pier.jpg", "dunes.jpg"])}
    for name in list(made):
        made[name.replace(".jpg", " copy.jpg")] = copy(made[name], os.path.join(nas, name.replace(".jpg", " copy.jpg")))
    stamp(list(made.values()))
    # A real share: in the program's own mount namespace the folder is a FUSE mount of type
    # fuse.sshfs over itself; outside it, where this test looks, it is the plain folder.
    s = p.start(shares=[nas], PELISTO_TEST_DIALOG_ANSWER=json.dumps([nas]))
    program = os.readlink(f"/proc/{s.program_pid}/exe")
    check(os.path.basename(program) == "pelisto-under-test", f"the driver's child is {program}")
    check(mount_of(s.program_pid, nas) == "fuse.sshfs", f"the program sees {mount_of(s.program_pid, nas)} at the share")
    check(mount_of(os.getpid(), nas) is None, "the share is mounted outside the program's namespace")
    click(s, button("Add Folder"))
    find(s, folder_row(nas))
    choose_method(s, exact=True)
    click(s, button("Scan"))
    wait_scan_done(s)
    click(s, button("Selection Assistant"))
    click(s, "//*[@role='menu']/button[normalize-space()='Keep Oldest']")
    check(footer_delete(s) == ["Delete Marked (2)", False], f"footer {footer_delete(s)}")
    click(s, "//*[@data-testid='summary-delete']")
    line = find(s, "//*[@data-testid='delete-network-line']")
    text = s.js("return arguments[0].textContent", {ELEMENT: line})
    check(text == f"2 of them are on a network drive ({nas}/), where the system has no Trash. "
                  "Those will be deleted permanently and cannot be restored.", f"network line: {text}")
    errors = shot(s, "network-warning-en-1280x800", (1280, 800))
    errors += shot(s, "network-warning-en-900x600", (900, 600))
    resize(s, 1280, 800)
    # Confirmed, the copies are deleted for good: gone from the share and not in the Trash.
    confirm_delete(s)
    find(s, "//*[@data-testid='delete-notice']", 20)
    lines = notice_lines(s)
    check(lines == [["permanent", "2 file(s) were on a network drive and had to be deleted permanently: "
                                  "the system keeps no Trash there."]], f"notice: {lines}")
    for name, path in made.items():
        check(os.path.exists(path) == ("copy" not in name), f"{name} on the share: {os.path.exists(path)}")
    check(trash(p) == [], f"trash: {trash(p)}")
    errors += shot(s, "network-notice-en-1280x800")
    # The notice closes with its button and stays closed.
    click(s, "//*[@data-testid='delete-notice']//button[@aria-label='Close']")
    wait_for(s, "return document.querySelector('[data-testid=delete-notice]') === null", "notice closed")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


LOCALES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "locales")
NATIVE = {"en": "English", "de": "Deutsch", "ar": "العربية", "ko": "한국어", "ja": "日本語"}
# fontconfig's names of the interface languages where they differ from the page's codes
FONTCONFIG_LANG = {"zh": "zh-cn", "zh-TW": "zh-tw"}


def fonts_for_every_language():
    """The interface languages whose script no installed font covers: those would be drawn as boxes."""
    missing = []
    for language in sorted(os.listdir(LOCALES)):
        lang = FONTCONFIG_LANG.get(language, language.lower())
        out = subprocess.run(["fc-list", f":lang={lang}", "family"], capture_output=True, text=True, check=True)
        if not out.stdout.strip():
            missing.append(language)
    return missing


def tr(language, key):
    with open(os.path.join(LOCALES, language, "translation.json"), encoding="utf-8") as f:
        value = json.load(f)
    for part in key.split("."):
        value = value[part]
    return value


def switch_language(s, was, language, menu_shot=None):
    click(s, button(NATIVE[was]))
    if menu_shot:
        find(s, "//*[@role='menu']")
        time.sleep(0.3)
        shot(s, menu_shot)
    click(s, f"//*[@role='menu']/button[normalize-space()={xpath_text(NATIVE[language])}]")
    wait_for(s, "return document.documentElement.lang === arguments[0]", f"{language} page", 5, language)


def screenshots(p):
    """The results and blurry screens with real thumbnails and marks, in English, German and Arabic, at
    the first and the smallest window size; every one is also searched for cut or overflowing text. Then
    the language menu, and the results in Korean and Japanese, drawn with real glyphs."""
    missing = fonts_for_every_language()
    check(not missing, "no font draws " + ", ".join(missing) + ": install fonts-noto-core and fonts-noto-cjk "
          "(bash scripts/install-deps.sh does)")
    folder, made = library(p.root)
    stamp(list(made.values()))
    blurred = save(scene(60).filter(ImageFilter.GaussianBlur(6)), os.path.join(folder, "blurred evening walk.jpg"))
    s = p.start(PELISTO_TEST_DIALOG_ANSWER=json.dumps([folder]))
    click(s, button("Add Folder"))
    find(s, folder_row(folder))
    choose_method(s, exact=True)
    faults = []
    language = "en"
    for next_language in ["en", "de", "ar"]:
        if next_language != language:
            switch_language(s, language, next_language)
            language = next_language
        click(s, button(tr(language, "sources.scan")))
        wait_scan_done(s)
        click(s, button(tr(language, "results.selectionAssistant")))
        click(s, f"//*[@role='menu']/button[normalize-space()={xpath_text(tr(language, 'results.keepOldest'))}]")
        for width, height in [(1280, 800), (900, 600)]:
            resize(s, width, height)
            for index, mode in enumerate(["large", "small", "table"], start=1):
                if mode == "small" and language != "en":
                    continue
                click(s, f"//div[@role='group']/button[{index}]")
                faults += [f"{language} {mode} {width}x{height}: {f}"
                           for f in shot(s, f"{language}-results-{mode}-{width}x{height}")]
            click(s, "//*[@data-testid='footer-delete']")
            find(s, "//*[@role='dialog']")
            time.sleep(0.3)
            faults += [f"{language} dialog {width}x{height}: {f}"
                       for f in shot(s, f"{language}-results-delete-dialog-{width}x{height}")]
            click(s, "//*[@role='dialog']" + button(tr(language, "common.cancel")))
        click(s, "//div[@role='group']/button[1]")
        reveal(s, card(s, "sunset.jpg"))
        click(s, card(s, "sunset.jpg") + "//p[@title]")
        click(s, "//*[@data-testid='preview-box']")
        wait_for(s, "const i = document.querySelector('[data-testid=enlarged-preview] img');"
                    "return i && i.complete && i.naturalWidth > 0", "the enlarged picture")
        shot(s, f"{language}-results-enlarged-preview-900x600")
        keys(s, "//body", "x")
        # The blurry screen of the same folder.
        resize(s, 1280, 800)
        click(s, button(tr(language, "results.back")))
        click(s, button(tr(language, "sources.findBlurry")))
        wait_for(s, "return document.querySelectorAll('[data-testid=blurry-row]').length > 0", "the blurry list", 60)
        click(s, "//*[@data-testid='blurry-row'][.//*[@title={}]]".format(xpath_text(blurred)))
        click(s, button(tr(language, "blurry.markAll")))
        for width, height in [(1280, 800), (900, 600)]:
            faults += [f"{language} blurry {width}x{height}: {f}"
                       for f in shot(s, f"{language}-blurry-{width}x{height}", (width, height))]
        click(s, "//footer/button[last()]")
        find(s, "//*[@role='dialog']")
        faults += [f"{language} blurry dialog: {f}" for f in shot(s, f"{language}-blurry-delete-dialog-900x600")]
        click(s, "//*[@role='dialog']" + button(tr(language, "common.cancel")))
        resize(s, 1280, 800)
        click(s, button(tr(language, "results.back")))
    for next_language in ["ko", "ja"]:
        switch_language(s, language, next_language, "language-menu" if next_language == "ko" else None)
        language = next_language
        click(s, button(tr(language, "sources.scan")))
        wait_scan_done(s)
        faults += [f"{language} large 1280x800: {f}" for f in shot(s, f"{language}-results-large-1280x800")]
        click(s, button(tr(language, "results.back")))
    check(not faults, "cut or overflowing text:\n" + "\n".join(faults))


def set_mark(s, name, marked):
    if next(c for c in cards(s) if c["name"] == name)["marked"] != marked:
        click(s, card(s, name) + "//input[@type='checkbox']")


def names_that_are_bytes(p):
    """A name that is not UTF-8 beside the name its display text spells, of the same size and time: the
    enlarged preview of the first loads, and its delete moves its own bytes to the Trash, never the
    lookalike's."""
    folder = os.path.join(p.root, "bytes")
    dup = save(scene(40), os.path.join(folder, "dup.jpg"))
    raw = copy(dup, os.path.join(folder, "x\udcff.jpg"))  # the file name's byte 0xFF
    lookalike = os.path.join(folder, "x\ufffd.jpg")
    with open(dup, "rb") as f:
        data = f.read()
    other = (b"lookalike, not the photo " * (len(data) // 25 + 1))[:len(data)]
    with open(lookalike, "wb") as f:
        f.write(other)
    st = os.stat(raw)
    os.utime(lookalike, ns=(st.st_atime_ns, st.st_mtime_ns))
    s = p.start()
    drop(s, folder)
    choose_method(s, exact=True)
    click(s, button("Scan"))
    wait_scan_done(s)
    shown = "x\ufffd.jpg"  # the byte shows as U+FFFD
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length === 2", "the group's two cards")
    check(sorted(c["name"] for c in cards(s)) == ["dup.jpg", shown], f"cards: {cards(s)}")

    click(s, card(s, shown) + "//p[@title]")
    click(s, "//*[@data-testid='preview-box']")
    find(s, "//*[@data-testid='enlarged-preview']")
    loaded = wait_for(s, """const i = document.querySelector('[data-testid=enlarged-preview] img');
        return i && i.complete && i.naturalWidth > 0 && [i.naturalWidth, i.naturalHeight, i.src]""",
                      "the enlarged picture of the name that is not UTF-8", 10)
    check(loaded[:2] == [1600, 1200] and re.search(r"%2Fx%FF\.jpg\?v=\d+$", loaded[2]) is not None,
          f"enlarged picture {loaded}")
    errors = shot(s, "results-name-not-utf8-enlarged-en-1280x800", (1280, 800))
    keys(s, "//body", "x")
    wait_for(s, "return document.querySelector('[data-testid=enlarged-preview]') === null", "closed by a key")

    # A group never has every file marked: the copy is unmarked first.
    set_mark(s, "dup.jpg", False)
    set_mark(s, shown, True)
    check([c["marked"] for c in sorted(cards(s), key=lambda c: c["name"])] == [False, True], f"marks: {cards(s)}")
    errors += shot(s, "results-name-not-utf8-en-1280x800")
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    time.sleep(0.5)
    confirm_delete(s)
    # The group, left with one file, leaves the screen; a delete that went well says nothing more.
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length === 0", "the group gone", 20)
    check(notice_lines(s) == [], f"notice: {notice_lines(s)}")
    check(trash(p) == ["x\udcff.jpg"], f"trash: {trash(p)}")
    with open(trash_file(p, "x\udcff.jpg"), "rb") as f:
        check(f.read() == data, "the Trash holds other bytes than the file deleted")
    check(not os.path.lexists(raw), "the file deleted is still there")
    with open(lookalike, "rb") as f:
        check(f.read() == other, "the lookalike was touched")
    check(os.path.exists(dup), "the kept copy is gone")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def streamed_count(s):
    return s.js("return window.__seen.groups.length")


def delete_marked_now(p, s, what, then=None):
    """Delete Marked and its dialog's Delete (and `then`, while the delete runs); answers the number of
    files trashed and the notice's lines."""
    wait_for(s, "return !document.querySelector('[data-testid=footer-delete]').disabled", f"{what}: marks to delete", 20)
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    time.sleep(0.3)
    before = len(trash(p))
    confirm_delete(s)
    wait_for(s, "return document.querySelector('[role=dialog]') === null", f"{what}: the dialog closed", 10)
    if then:
        then()
    # Done when the Trash stops growing and the page has taken the outcome in.
    deadline, last, still = time.time() + 60, -1, 0
    while still < 4:
        check(time.time() < deadline, f"{what}: the delete never ended")
        now = len(trash(p))
        still = still + 1 if now == last and now > before else 0
        last = now
        time.sleep(0.25)
    time.sleep(0.5)  # the answer reaches the page after the last file has moved
    lines = notice_lines(s)
    if lines:
        click(s, "//*[@data-testid='delete-notice']//button")  # closed, so that the next one is new
    return len(trash(p)) - before, lines


def keep_newest(s):
    click(s, button("Selection Assistant"))
    click(s, "//*[@role='menu']/button[normalize-space()='Keep Newest']")


def pairs_left(paths):
    """The pairs of which no file is left on disk."""
    return [paths[i:i + 2] for i in range(0, len(paths), 2) if not any(os.path.exists(q) for q in paths[i:i + 2])]


def deletes_meet_a_running_scan(p):
    """Deletes while a scan streams its groups, after its answer and after Stop: every group keeps a file
    on disk, whatever the rule marked and whenever the answer came. A machine fast enough to end the scan
    before the delete meets it gets the same pass again with three times the pairs."""
    s = p.start()
    faults = []
    for name, count, stop in (("answered", 240, False), ("stopped", 600, True)):
        for attempt in range(3):
            # In each pair the copy is the older: Keep Newest marks the photo the scan chose as the best.
            folder, paths = many_pairs(os.path.join(p.root, f"{name}-{attempt}"), count * 3 ** attempt)
            stamp([q for i in range(0, len(paths), 2) for q in (paths[i + 1], paths[i])])
            if deletes_meet_one_scan(p, s, folder, paths, stop, name, faults):
                break
        else:
            faults.append(f"{name}: the scan ended before the delete met it, even with {len(paths) // 2} pairs")
    check(not faults, "\n".join(faults))


def deletes_meet_one_scan(p, s, folder, paths, stop, name, faults):
    """One pass of deletes_meet_a_running_scan over `folder`; false when the scan ended before the delete
    (or Stop) could meet it."""
    drop(s, folder)
    choose_method(s, exact=True)
    s.js_async(RECORDER)
    click(s, button("Scan"))
    wait_for(s, "return window.__seen.groups.length >= 20", "20 groups streamed", 60)
    met = scanning(s)
    pressed = False  # Stop
    if met:
        keep_newest(s)

        def stop_now():
            # Stop pressed while the delete runs (its outcome still reaches the screen), once more groups
            # have come for the delete after the stop.
            nonlocal met, pressed
            wait_for(s, f"return window.__seen.groups.length >= {streamed_count(s) + 10}", "more groups", 60)
            click(s, button("Stop"))
            pressed = True
            met = streamed_count(s) < len(paths) // 2

        trashed, during = delete_marked_now(p, s, "during the scan", stop_now if stop else None)
        check(trashed > 0, f"a delete during the scan removed nothing: {during}")
        check(not any(kind == "refused" for kind, _ in during), f"refused during the scan: {during}")
    if not pressed:
        wait_scan_done(s, 120)
    time.sleep(1)
    if met:
        if cards(s):
            keep_newest(s)
            trashed_after, after = delete_marked_now(p, s, "after the stop" if stop else "after the answer")
        else:
            # A fast scan: the delete during it took every group, and the answer brought none back.
            trashed_after, after = 0, []
        check(not any(kind == "missing" for kind, _ in after), f"deleted files come back as missing: {after}")
        print(f"{name} after {streamed_count(s)} groups; trashed {trashed} during the scan {during}, then"
              f" {trashed_after} {after}")
        faults += shot(s, f"results-deletes-{name}-en-1280x800", (1280, 800))
    else:
        print(f"{name}: the scan of {len(paths) // 2} pairs ended before the delete met it")
    faults += [f"{name}: no file left of {pair}" for pair in pairs_left(paths)]
    click(s, button("Back"))
    click(s, folder_row(folder) + "//button[@aria-label='Remove']")
    return met


TAB, SHIFT, SPACE = "\uE004", "\uE008", " "


def press(s, key, shift=False):
    """A key pressed and let go on whatever has the focus, as the keyboard would send it."""
    down = ([{"type": "keyDown", "value": SHIFT}] if shift else []) + [{"type": "keyDown", "value": key},
                                                                      {"type": "keyUp", "value": key}]
    up = [{"type": "keyUp", "value": SHIFT}] if shift else []
    s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})
    s.call("DELETE", "/actions")


def focused(s):
    """Where the focus is: the dialog's button by its text, else what holds it behind the dialog."""
    return s.js("""const e = document.activeElement;
        if (e && e.closest('[role=dialog]')) return e.textContent;
        return 'behind: ' + (e ? e.tagName + ' ' + (e.getAttribute('aria-label') || e.textContent).slice(0, 40) : 'none');""")


def dialog_count(s):
    text = dialog_text(s)
    number = text.split("\n")[1].split(" ")[0] if text else ""
    check(number.isdigit(), f"no count in the dialog: {text}")
    return int(number)


def footer_count(s):
    text = footer_delete(s)[0]
    return int(text[text.index("(") + 1:-1]) if "(" in text else 0


def dialog_holds_its_count(p):
    """The delete dialog opened while a scan streams its groups: the count it shows is fixed when it
    opens, more groups arrive behind it, and Delete moves exactly the counted files to the Trash. It
    holds the keyboard meanwhile: Tab and Shift+Tab go round its two buttons, nothing behind takes
    the focus, and Space on its Delete confirms."""
    folder, paths = many_pairs(p.root, 600)
    s = p.start()
    drop(s, folder)
    choose_method(s, exact=True)
    s.js_async(RECORDER)
    click(s, button("Scan"))
    wait_for(s, "return document.querySelector('[data-testid=photo-card]') && "
                "!document.querySelector('[data-testid=footer-delete]').disabled", "marked groups on the screen", 60)
    check(scanning(s), "the scan ended before the dialog opened")
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    counted = dialog_count(s)
    check(focused(s) == "Cancel", f"the focus at the opening: {focused(s)}")

    # Round and round its two buttons, both ways; a tile behind cannot take the focus.
    went = []
    for shift in (False,) * 5 + (True,) * 5:
        press(s, TAB, shift)
        went.append(focused(s))
    check(went == ["Delete", "Cancel"] * 2 + ["Delete"] + ["Cancel", "Delete"] * 2 + ["Cancel"], f"Tab went to {went}")
    s.js("document.querySelector('[data-testid=photo-card] input[type=checkbox]').focus()")
    check(focused(s) == "Cancel", f"a tile behind the dialog took the focus: {focused(s)}")

    # Groups come behind the open dialog; its count stays.
    wait_for(s, "return !document.querySelector('[data-testid=scan-status]') ||"
                " Number(/\\((\\d+)\\)/.exec(document.querySelector('[data-testid=footer-delete]').textContent)?.[1])"
                " > arguments[0]", "groups behind the dialog", 60, counted)
    behind = footer_count(s)
    check(behind > counted, f"the scan ended before groups came behind the dialog ({behind} marked)")
    check(dialog_count(s) == counted, f"the dialog's count moved from {counted} to {dialog_count(s)}")
    errors = shot(s, "results-dialog-while-streaming-en-1280x800", (1280, 800))
    check(focused(s) == "Cancel", f"the focus after the window was resized: {focused(s)}")

    # The files the dialog counted are the marked ones of the groups on the screen when it opened, the
    # first ones streamed.
    groups = s.js("return window.__seen.groups")
    expected = sorted(os.path.basename(q) for g in groups[:counted] for q in g["marked"])
    check(len(expected) == counted, f"{counted} counted, {len(expected)} marked in the first {counted} groups")
    press(s, TAB)
    check(focused(s) == "Delete", f"the focus before Space: {focused(s)}")
    press(s, SPACE)
    wait_for(s, "return document.querySelector('[role=dialog]') === null", "the dialog closed by its Delete", 10)
    wait_for(s, "return !document.querySelector('[data-testid=footer-delete]').disabled || "
                "document.querySelector('[data-testid=delete-notice]')", "the delete's end", 60)
    time.sleep(0.5)
    check(trash(p) == expected, f"the Trash holds {len(trash(p))} files, the dialog counted {counted}: "
                                f"{sorted(set(trash(p)) ^ set(expected))[:10]} differ")
    check(notice_lines(s) == [], f"notice: {notice_lines(s)}")

    # The groups that came behind the dialog keep their marks; Cancel deletes nothing and gives the
    # focus back to the button that opened the dialog.
    if scanning(s):
        try:
            click(s, button("Stop"))
        except WebDriverError:
            # The scan ended between the look and the click, and its Stop button with it.
            check(not scanning(s), "Stop could not be pressed while the scan runs")
    left = footer_count(s)
    check(left >= behind - counted, f"marks lost: {behind} marked before the delete of {counted}, {left} after it")
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    check(dialog_count(s) == left and focused(s) == "Cancel", f"the second opening: {dialog_text(s)}, {focused(s)}")
    press(s, SPACE)
    wait_for(s, "return document.querySelector('[role=dialog]') === null", "the dialog closed by its Cancel", 10)
    check(s.js("return document.activeElement === document.querySelector('[data-testid=footer-delete]')"),
          f"the focus after Cancel: {focused(s)}")
    time.sleep(0.5)
    check(len(trash(p)) == counted and footer_count(s) == left, f"Cancel deleted: {len(trash(p))}, {footer_delete(s)}")
    check(not pairs_left(paths), f"pairs without a file: {pairs_left(paths)[:5]}")
    print(f"the dialog counted {counted}; {behind} marked behind it before Delete; {left} marked after it, of"
          f" {streamed_count(s)} groups streamed")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def preview_dropped_navigates_nowhere(p):
    s, _, _ = scanned_library(p, exact=True)
    sunset = card(s, "sunset.jpg")
    reveal(s, sunset)
    click(s, sunset + "//p[@title]")
    picture = "const i = document.querySelector('[data-testid=preview-box] img');"
    wait_for(s, picture + "return i && i.complete && i.naturalWidth > 0", "the picture in the preview")
    s.js("window.__kept = 'the page'")
    address = s.js(picture + "return i.src")
    check(address.startswith("app://localhost/__asset/"), f"the preview's address {address}")
    area = s.js("const r = document.querySelector('[data-testid=groups-area]').getBoundingClientRect();"
                "return [r.x + r.width / 2, r.y + r.height / 2]")
    w = s.rect()
    tx, ty = w["x"] + area[0], w["y"] + area[1]
    # The preview's picture, dragged out to another program and brought back by a real drag: the
    # web view's own drop loads a dropped address as the document.
    source = DragSource(p, w["x"] + w["width"] + 40, w["y"] + 100, [address])
    sx, sy = source.centre
    with XInput(p.display) as xi:
        xi.move(sx, sy)
        xi.button(1, True, 0.1)
        xi.glide(sx, sy, sx - 30, sy, steps=6)
        xi.glide(sx - 30, sy, tx, ty, steps=30)
        for _ in range(6):
            xi.move(tx + 1, ty, 0.05)
            xi.move(tx, ty, 0.3)
        xi.button(1, False)
        check(source.wait_end(), "the drag never ended")
    time.sleep(1.5)
    got = s.js("return [location.href, window.__kept || null, !!document.querySelector('[data-testid=groups-area]')]")
    check(got == ["app://localhost/index.html", "the page", True], f"after the drop: {got}")
    shot(s, "results-preview-dropped-en-1280x800")
    with open(p.log_file) as f:
        check("refused a navigation to app://localhost/__asset/" in f.read(), "the drop never tried to navigate")


def kept_photo_moved_away(p):
    """An exact scan of two pairs; the photo one pair keeps is moved away after the scan, then the marked
    copies of both pairs are deleted: that pair's copy stays on disk, the other goes to the Trash, and the
    log tells what happened."""
    folder = os.path.join(p.root, "pairs")
    made = {name: save(scene(60 + i), os.path.join(folder, name)) for i, name in enumerate(["pier.jpg", "dunes.jpg"])}
    for name in ["pier.jpg", "dunes.jpg"]:
        made[name.replace(".jpg", " copy.jpg")] = copy(made[name], os.path.join(folder, "copies",
                                                                              name.replace(".jpg", " copy.jpg")))
    # The copies are the older: the scan keeps each original and marks its copy.
    stamp([made["pier copy.jpg"], made["dunes copy.jpg"], made["pier.jpg"], made["dunes.jpg"]])
    s = exact_scan(p, folder)
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length === 4", "both pairs drawn")
    shown = {c["name"]: (c["best"], c["marked"]) for c in cards(s)}
    check(shown == {"pier.jpg": (True, False), "dunes.jpg": (True, False), "pier copy.jpg": (False, True),
                    "dunes copy.jpg": (False, True)}, f"kept and marked: {shown}")
    pier_copy = open(made["pier copy.jpg"], "rb").read()

    elsewhere = os.path.join(p.root, "elsewhere")
    os.makedirs(elsewhere)
    os.rename(made["pier.jpg"], os.path.join(elsewhere, "pier.jpg"))
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    confirm_delete(s)
    # The outcome has reached the page when the dunes pair has left the screen.
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length < 4", "the delete's outcome", 20)

    check(os.path.exists(made["pier copy.jpg"]) and open(made["pier copy.jpg"], "rb").read() == pier_copy,
          "the last copy of pier.jpg was deleted")
    check(trash(p) == ["dunes copy.jpg"] and not os.path.lexists(made["dunes copy.jpg"]),
          f"trash: {trash(p)}")
    check(os.path.exists(made["dunes.jpg"]), "the kept dunes.jpg is gone")
    find(s, "//*[@data-testid='delete-notice']")
    lines = notice_lines(s)
    check(any(kind == "refused" for kind, _ in lines), f"no refused line in the notice: {lines}")
    errors = shot(s, "results-kept-photo-gone-notice-en-1280x800", (1280, 800))
    expected = ["delete of marked files: 1 moved to the Trash, 0 removed permanently, 0 missing, 1 refused",
                f"not deleted: {made['pier copy.jpg']}: the photo kept in this group is no longer on disk — not deleted"]
    deadline = time.time() + 10
    while True:
        with open(p.log_file, encoding="utf-8") as f:
            log = f.read()
        if all(line in log for line in expected) or time.time() > deadline:
            break
        time.sleep(0.2)
    check(all(line in log for line in expected), f"the log lacks {expected}:\n{log[-2000:]}")
    check(not errors, "cut or overflowing text:\n" + "\n".join(errors))


def two_deletes_at_once(p):
    """Two delete requests sent together through the bridge, as two pages would: one names every group's
    first file, the other every group's second. The back end runs them one after the other, so no group
    is left without a file on disk, and every path is accounted for in one of the two answers."""
    folder, paths = many_pairs(os.path.join(p.root, "pairs"), 300, size=(320, 240))
    s = exact_scan(p, folder)
    wait_for(s, "return document.querySelectorAll('[data-testid=photo-card]').length > 0", "the groups drawn")
    firsts, seconds = paths[0::2], paths[1::2]
    before = {q: open(q, "rb").read() for q in paths}
    # Both name the scan whose groups the page shows, as the page's own deletes do.
    scan_id = s.js("return document.querySelector('[data-testid=groups-area]').dataset.scanId")
    check(bool(scan_id), "the groups area names no scan")
    answers = s.js_async("""
        const [firsts, seconds, scanId] = arguments;
        const call = (paths) => window.__pelisto.invoke('delete_marked', { paths, scanId }).catch(
            (error) => ({ error: String(error) }));
        Promise.all([call(firsts), call(seconds)]).then(done);
    """, firsts, seconds, scan_id)
    check(all("error" not in a for a in answers), f"a request failed: {answers}")
    emptied = pairs_left(paths)
    accounted = [q for a in answers for q in a["deleted"] + a["missing"] + [f["path"] for f in a["failed"]]]
    deleted = sum(len(a["deleted"]) for a in answers)
    print(f"two requests at once over {len(firsts)} groups: {deleted} deleted, {len(emptied)} groups emptied")
    check(not emptied, f"{len(emptied)} of {len(firsts)} groups have no file left, first: {emptied[:3]}")
    check(sorted(accounted) == sorted(paths), "a path is in no list, or in two")
    check(deleted == len(firsts) and len(trash(p)) == len(firsts), f"{deleted} deleted, {len(trash(p))} in the Trash")
    # Only what an answer calls deleted has moved, to the Trash; every other file is where it was, as it was.
    gone = {q for a in answers for q in a["deleted"]}
    check(trash(p) == sorted(os.path.basename(q) for q in gone), "the Trash holds other files than those deleted")
    moved = [q for q in paths if q not in gone and (not os.path.exists(q) or open(q, "rb").read() != before[q])]
    check(not moved, f"{len(moved)} files not deleted have moved or changed, first: {moved[:3]}")


def marks_locked_while_deleting(p):
    """While a delete of many files runs, the marks it was sent cannot change: the ticks, Auto Mark,
    UnMark all and the Selection Assistant are disabled and do nothing when clicked, and the footer
    says a delete runs. Once it ends, exactly the files shown marked have gone to the Trash. A machine
    that ends the delete before the checks are done gets the same pass again with three times the
    files."""
    s = p.start()
    resize(s, 1280, 800)
    for attempt in range(3):
        folder, paths = many_pairs(os.path.join(p.root, f"locked-{attempt}"), 3000 * 3 ** attempt, size=(64, 48))
        # The copies are the older: the scan keeps each original and marks its copy.
        stamp([q for q in paths if q.endswith(" copy.jpg")] + [q for q in paths if not q.endswith(" copy.jpg")])
        drop(s, folder)
        choose_method(s, exact=True)
        click(s, button("Scan"))
        wait_scan_done(s, 300)
        marked = s.js("return document.querySelector('[data-testid=footer-delete]').textContent")
        click(s, "//*[@data-testid='footer-delete']")
        find(s, "//*[@role='dialog']")
        before = len(trash(p))
        confirm_delete(s)
        find(s, "//*[@data-testid='delete-running']", 10)
        tick = "(//*[@data-testid='photo-card']//input[@type='checkbox'])"
        ticks_before = s.js("return [...document.querySelectorAll('[data-testid=photo-card] input')].map(i => i.checked)")
        for xpath in (tick + "[2]", tick + "[1]", button("UnMark all"), button("Auto Mark")):
            try:
                click(s, xpath)
            except WebDriverError:
                pass  # a disabled control may refuse the click itself: either way nothing changes
        locked = s.js("""return {
            ticks: [...document.querySelectorAll('[data-testid=photo-card] input')].map(i => [i.checked, i.disabled]),
            buttons: ['Auto Mark', 'UnMark all', 'Selection Assistant'].map(name => [...document.querySelectorAll('button')]
                .find(b => b.textContent.trim() === name)?.disabled),
            footer: document.querySelector('[data-testid=footer-delete]').textContent,
            line: document.querySelector('[data-testid=delete-running]')?.textContent ?? null }""")
        errors = shot(s, "results-delete-running-en-1280x800")
        still = s.js("return document.querySelector('[data-testid=delete-running]') !== null")
        if not still:
            print(f"the delete of {len(paths) // 2} files ended before the checks; trying more")
            wait_for(s, "return document.querySelector('[data-testid=delete-running]') === null", "the delete ended", 60)
            click(s, button("Back"))
            click(s, folder_row(folder) + "//button[@aria-label='Remove']")
            continue
        check([t[0] for t in locked["ticks"]] == ticks_before and all(t[1] for t in locked["ticks"]),
              f"ticks while the delete runs: {locked['ticks']} (before {ticks_before})")
        check(locked["buttons"] == [True, True, True], f"marking buttons while the delete runs: {locked['buttons']}")
        check(locked["footer"] == marked, f"the marked count moved from {marked} to {locked['footer']}")
        running = r"Deleting the marked files… (\d+ of \d+ done\. )?Marks cannot be changed until it ends\."
        check(re.fullmatch(running, locked["line"] or "") is not None, f"running line: {locked['line']}")
        check(not errors, "cut or overflowing text:\n" + "\n".join(errors))
        wait_for(s, "return document.querySelector('[data-testid=delete-running]') === null", "the delete ended", 120)
        # Every copy the screen showed marked went, and every photo it kept stays.
        copies = [q for q in paths if q.endswith(" copy.jpg")]
        gone = [q for q in copies if not os.path.exists(q)]
        kept = [q for q in paths if not q.endswith(" copy.jpg")]
        check(len(trash(p)) - before == len(copies) and len(gone) == len(copies),
              f"{len(trash(p)) - before} trashed, {len(gone)} of {len(copies)} copies gone")
        check(all(os.path.exists(q) for q in kept), "a kept photo went")
        check(s.js("return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'UnMark all')"
                   ".disabled") is False, "UnMark all stays disabled after the delete")
        return
    check(False, f"every delete ended before the checks, even with {len(paths) // 2} files")


def tile_colours(s):
    """Each card's picture as the web view shows it: its address and the colour at its centre."""
    return s.js("""return [...document.querySelectorAll('[data-testid=photo-card] img')].map(img => {
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
        return [img.getAttribute('src'), img.complete && img.naturalWidth > 0, [d[0], d[1], d[2]]];
    })""")


def preview_colour(s, name):
    """The enlarged preview of card `name`: its address and the colour at its centre."""
    click(s, card(s, name) + "//p[@title]")
    click(s, "//*[@data-testid='preview-box']")
    found = wait_for(s, """const i = document.querySelector('[data-testid=enlarged-preview] img');
        if (!i || !i.complete || !i.naturalWidth) return null;
        const c = document.createElement('canvas');
        c.width = i.naturalWidth; c.height = i.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(i, 0, 0);
        const d = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
        return [i.getAttribute('src'), [d[0], d[1], d[2]]];""", "the enlarged picture", 10)
    keys(s, "//body", "x")
    wait_for(s, "return document.querySelector('[data-testid=enlarged-preview]') === null", "closed by a key")
    return found


def near(colour, wanted):
    return all(abs(a - b) <= 24 for a, b in zip(colour, wanted))


def replaced_photo_shows_its_new_picture(p):
    """A pair of copies replaced on disk by another picture of the same size and times, scanned
    again in the same window: the tiles and the preview show the new picture, as the disk holds it."""
    folder = os.path.join(p.root, "replaced")
    os.makedirs(folder)
    red, blue = (200, 30, 30), (30, 40, 210)
    paths = [os.path.join(folder, n) for n in ("first.bmp", "second.bmp")]
    for path in paths:
        Image.new("RGB", (400, 300), red).save(path, "BMP")
    s = exact_scan(p, folder)
    wait_for(s, "return [...document.querySelectorAll('[data-testid=photo-card] img')]"
                ".filter(i => i.complete && i.naturalWidth > 0).length === 2", "the two thumbnails")
    before = tile_colours(s)
    check(len(before) == 2 and all(loaded and near(c, red) for _, loaded, c in before), f"red tiles: {before}")
    check(near(preview_colour(s, "first.bmp")[1], red), "the red preview")
    shot(s, "results-replaced-before")

    # The same size (an uncompressed picture of the same dimensions) and, through touch -r, the
    # same modification time: only the inode's change time and the bytes tell.
    reference = os.path.join(p.root, "reference.bmp")
    for path in paths:
        shutil.copy2(path, reference)
        stat = os.stat(path)
        fresh = path + ".new"
        Image.new("RGB", (400, 300), blue).save(fresh, "BMP")
        os.replace(fresh, path)
        subprocess.run(["touch", "-r", reference, path], check=True)
        after_stat = os.stat(path)
        check((after_stat.st_size, after_stat.st_mtime_ns) == (stat.st_size, stat.st_mtime_ns),
              "the replacement changed the size or the time")

    click(s, button("Back"))
    wait_for(s, "return !document.evaluate(arguments[0], document, null, 9).singleNodeValue.disabled",
             "Scan enabled again", 10, button("Scan"))
    click(s, button("Scan"))
    wait_scan_done(s)
    wait_for(s, "return [...document.querySelectorAll('[data-testid=photo-card] img')]"
                ".filter(i => i.complete && i.naturalWidth > 0).length === 2", "the two thumbnails again")
    after = tile_colours(s)
    shot(s, "results-replaced-after")
    check(all(loaded and near(c, blue) for _, loaded, c in after), f"the tiles after the replacement: {after}")
    check({src for src, _, _ in after}.isdisjoint(src for src, _, _ in before),
          f"a tile kept its address: {before} {after}")
    preview = preview_colour(s, "first.bmp")
    check(near(preview[1], blue), f"the preview after the replacement: {preview}")



CASES = {f.__name__: f for f in [
    scan_mark_delete_export, stop_part_way, blurry_threshold_delete, view_modes_and_preview,
    network_share_warning, screenshots, long_answer_arrives_whole, names_that_are_bytes,
    deletes_meet_a_running_scan, preview_dropped_navigates_nowhere, dialog_holds_its_count,
    kept_photo_moved_away, two_deletes_at_once, marks_locked_while_deleting,
    replaced_photo_shows_its_new_picture,
]}

if __name__ == "__main__":
    run_case(CASES)
