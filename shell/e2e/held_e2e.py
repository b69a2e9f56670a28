"""End-to-end journeys on a volume that stops answering, as a share whose server is gone does: the
tests' FUSE volume (test_support/gate_fs) whose looks at a file (a stat, an open, the volume's
statistics) wait at a gate, mounted in the program's own mount namespace (harness.py). Whatever the
volume does, the window comes up and answers, a second start is answered, Delete waits in its
dialog only for what it must know, and a closed window ends the process.

Usage: held_e2e.py <pelisto-under-test> <case> --gate-fs <pel_gate_fs>.
"""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import STARTUP_LIMIT, run_case  # noqa: E402
from desktop import program_windows  # noqa: E402
from xinput import XInput  # noqa: E402
from page_e2e import button, check, click, confirm_delete, find, wait_for  # noqa: E402
from quit_e2e import (ASIDE, END_LIMIT, TRASH, disk, end_server, held_at, into_trash, log_since,  # noqa: E402
                      log_size, pairs_on, scan_and_delete, wait_ended, wait_replayed)
from results_e2e import SHOTS, choose_method, drop, many_pairs, notice_lines, stamp, wait_scan_done  # noqa: E402

PUT_BACK = "put back under its own name after an interrupted delete"
# How long the kernel keeps what the volume answered (the pass-through's default): past it, a look
# at a file reaches the volume.
ATTRIBUTE_CACHE = 1.5


def shot(p, name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, f"held-{name}.png")
    p.screenshot(path)
    print(f"saved {path}")


def close_window(p, s):
    """Closed as a user closes it; answers how long the program took to end."""
    windows = program_windows(p.display, s.program_pid)
    check(len(windows) == 1, f"the program shows {len(windows)} windows")
    with XInput(p.display) as xi:
        xi.close_window(windows[0])
    return wait_ended(s.program_pid, "closed while the volume holds a look")


def wait_gone(pid):
    """Until every thread of the process has ended: the one the volume held ends once its server
    does, and only then the process lets go of its files (the journal's lock among them)."""
    deadline = time.time() + END_LIMIT
    while time.time() < deadline:
        try:
            if len(os.listdir(f"/proc/{pid}/task")) <= 1 and open(f"/proc/{pid}/stat").read().rsplit(") ", 1)[1][0] in "ZX":
                return
        except OSError:
            return
        time.sleep(0.05)
    check(False, f"a thread of {pid} still runs {END_LIMIT} s after its volume ended")


def start_within(p, volume, what):
    """The program started with `volume`; a start whose window never comes within the start-up bound
    fails the case (the volume's looks are let through first, so that it can end)."""
    started = {}

    def go():
        try:
            started["session"] = p.start(slow=[volume])
        except Exception as e:  # noqa: BLE001 - told below
            started["error"] = e

    thread = threading.Thread(target=go, daemon=True)
    thread.start()
    thread.join(STARTUP_LIMIT)
    if thread.is_alive():
        volume.open_looks_gate()
        thread.join(STARTUP_LIMIT)
        check(False, f"{what}: no window within {STARTUP_LIMIT} s while the volume held its looks")
    check("session" in started, f"{what}: the start failed: {started.get('error')}")
    return started["session"]


def hold_looks(volume):
    """From here on no look at a file of the volume is answered, not even from what the kernel
    keeps of earlier answers: their time runs out while the gate holds the new ones."""
    volume.set_looks_gate("hold")
    time.sleep(ATTRIBUTE_CACHE)


def looked(volume, since):
    """Whether a look came to the gate after the first `since`: the kernel's first is at the
    volume's top, where every later one waits behind it."""
    return len(volume.looks()) > since


def start_with_entries_pending_on_a_held_volume(p):
    """A delete killed while a file is in its volume's Trash with its proof not done leaves it in the
    journal; the next start meets the file's volume not answering. Its window comes up and paints all the same, a second
    start is answered, and the closed window ends the process; the file waits for a later start,
    which puts it back under its own name."""
    volume = p.slow_volume("pending")
    folder, copies, kept, originals = pairs_on(volume, 12)
    volume.set_gate("hold")
    s = p.start(slow=[volume])
    scan_and_delete(p, s, volume, folder, copies)
    deadline = time.time() + 120
    while not volume.renames():
        check(time.time() < deadline, "no rename came to the gate")
        time.sleep(0.02)
    # Held as the look after a file's move into the Trash comes: it is there, its proof not done.
    held = held_at(volume, into_trash, "into the Trash")
    looks = len(volume.looks())
    volume.set_looks_gate("hold")
    volume.set_gate(f"hold-after {len(volume.renames())}")
    while not looked(volume, looks):
        check(time.time() < deadline, "no look came after the move into the Trash")
        time.sleep(0.02)
    os.kill(s.program_pid, 9)
    end_server(volume)
    wait_gone(s.program_pid)
    unproved = os.path.join(volume.source, held.split(f" /{TRASH}/files/", 1)[0].lstrip("/"))
    at_name, trashed, faults = disk(p, volume, originals)
    check(unproved in trashed and unproved not in at_name and not faults,
          f"the kill at {held} left {unproved} elsewhere than in the Trash: {faults}")
    print(f"killed at {held}")

    volume.open_gate()
    volume.set_looks_gate("hold")
    offset, looks = log_size(p), len(volume.looks())
    started = time.time()
    s = start_within(p, volume, "the start after the kill")
    s.screenshot_png()  # painted
    print(f"window painted {time.time() - started:.1f} s after the start")
    shot(p, "start-with-the-replay-held")
    check(looked(volume, looks), "the replay never looked at the volume")
    # A second start hands over to the instance the replay does not hold.
    status, out, err = p.run_direct(timeout=60)
    check(status == 0, f"the second start ended with {status}: {out} {err}")
    check(PUT_BACK not in log_since(p, offset), "the held volume's file was put back")
    # The replay gives up on the held volume after its bound and leaves its entries for a later
    # start: the window names them as not checked, the file in the Trash by its place there, among
    # the moves its job had recorded and not made (by their folder and aside names).
    wait_replayed(p, offset, "the held start")
    find(s, "//*[@data-testid='left-aside-notice']//*[@data-testid='left-aside-unchecked']", 20)
    lines = s.js("return [...document.querySelectorAll('[data-testid=left-aside-file]')].map(e => e.textContent)")
    in_trash = os.path.basename(unproved)
    check(any(f"/{TRASH}/files" in line and in_trash in line for line in lines) and
          all(volume.mount in line for line in lines),
          f"the notice names {lines}, the volume's Trash holds {in_trash}")
    shot(p, "start-left-aside-notice")
    print(f"second start answered; the window closed, the program ended after {close_window(p, s):.1f} s")
    end_server(volume)
    wait_gone(s.program_pid)
    at_name, trashed, faults = disk(p, volume, originals)
    check(unproved in trashed and not faults, f"the held start changed the volume: {faults}")

    volume.open_looks_gate()
    offset = log_size(p)
    s = p.start(slow=[volume])
    s.screenshot_png()
    wait_replayed(p, offset, "the next start")
    check(PUT_BACK in log_since(p, offset), f"the next start put nothing back:\n{log_since(p, offset)[-2000:]}")
    at_name, trashed, faults = disk(p, volume, originals)
    check(not faults, f"after the next start, {len(faults)} faults, first: {faults[:5]}")
    check(set(kept) <= at_name, "a kept photo went")
    check(unproved in at_name, f"{unproved}, whose proof did not end, is not back")
    p.stop(s)
    end_server(volume)


def split_pairs(p, volume, count):
    """`count` pairs whose kept photos lie on the volume and whose older copies, the marked ones, in
    a folder beside it that answers. Answers (the volume's folder, the other folder, copies, kept)."""
    folder, paths = many_pairs(volume.source, count, size=(64, 48))
    here = os.path.join(p.root, "answering")
    os.makedirs(here, exist_ok=True)
    copies, kept = [], []
    for q in paths:
        if q.endswith(" copy.jpg"):
            copies.append(os.path.join(here, os.path.basename(q)))
            os.rename(q, copies[-1])
        else:
            kept.append(q)
    stamp(copies + kept)
    return folder, here, copies, kept


def scanned(p, volume, folders, count):
    """Started, the folders (as the program sees them) scanned for exact copies, `count` marked."""
    s = p.start(slow=[volume])
    drop(s, *folders)
    choose_method(s, exact=True)
    click(s, button("Scan"))
    wait_scan_done(s, 300)
    footer = s.js("return document.querySelector('[data-testid=footer-delete]').textContent")
    check(footer == f"Delete Marked ({count})", f"footer {footer}, {count} copies")
    return s


def delete_with_the_kept_copies_on_a_held_volume(p):
    """Each pair's kept photo lies on a volume that stops answering after the scan. The delete
    answers all the same, each copy refused because the kept photo's volume does not answer, and
    stays; the closed window then ends the process though a look is still held. A delete closed
    while it waits on the volume ends the process alike, and the next start has every copy under
    its own name."""
    volume = p.slow_volume("kept")
    folder, here, copies, kept = split_pairs(p, volume, 2)
    s = scanned(p, volume, [volume.seen_by_program(folder), here], len(copies))
    hold_looks(volume)
    offset = log_size(p)
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    confirm_delete(s)
    refused = [f"not deleted: {q}: the volume of the photo kept in this group does not answer — not deleted"
               for q in copies]
    deadline = time.time() + 120
    while not all(line in log_since(p, offset) for line in refused):
        check(time.time() < deadline, f"the delete did not answer:\n{log_since(p, offset)[-2000:]}")
        time.sleep(0.2)
    check(looked(volume, 0), "the volume held no look: the case tests nothing")
    find(s, "//*[@data-testid='delete-notice']", 20)
    lines = notice_lines(s)
    shot(p, "kept-copy-no-answer")
    check(sum(kind == "refused" for kind, _ in lines) >= 1, f"no refused line in the notice: {lines}")
    check(all(os.path.exists(q) for q in copies), "a copy went while its kept photo could not be seen")
    print(f"refused: {lines}; closed, the program ended after {close_window(p, s):.1f} s")
    end_server(volume)
    wait_gone(s.program_pid)
    closed_while_the_delete_waits(p, volume, folder, here, copies, kept)


def closed_while_the_delete_waits(p, volume, folder, here, copies, kept):
    volume.open_looks_gate()
    s = scanned(p, volume, [volume.seen_by_program(folder), here], len(copies))
    hold_looks(volume)
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    confirm_delete(s)
    find(s, "//*[@data-testid='delete-running']", 10)
    time.sleep(1)  # well into the wait on the kept photos' volume
    print(f"closed while a look is held: the program ended after {close_window(p, s):.1f} s")
    end_server(volume)
    wait_gone(s.program_pid)
    volume.open_looks_gate()
    s = p.start(slow=[volume])
    s.screenshot_png()
    deadline = time.time() + 60
    while not all(os.path.exists(q) for q in copies):
        check(time.time() < deadline, f"a copy is not back under its own name: {os.listdir(here)}")
        time.sleep(0.1)
    left = [n for n in os.listdir(here) if n.startswith(ASIDE)]
    check(not left, f"left under a delete's own name: {left}")
    check(all(os.path.exists(q) for q in kept), "a kept photo went")
    p.stop(s)
    end_server(volume)


def delete_waits_for_its_destinations(p):
    """The marked files lie on a volume that stops answering once scanned: the delete dialog opens,
    and its Delete stays disabled, with a line saying where the files go is being checked, until
    the volume answers (or its bound passes: dialog_with_a_volume_not_answering); then Delete can
    be pressed."""
    volume = p.slow_volume("preview")
    folder, copies, kept, _ = pairs_on(volume, 2)
    s = scanned(p, volume, [volume.seen_by_program(folder)], len(copies))
    hold_looks(volume)
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    delete = "//*[@role='dialog']" + button("Delete")
    find(s, delete)
    state = "return document.evaluate(arguments[0], document, null, 9).singleNodeValue.disabled"
    check(s.js(state, delete), "Delete is enabled while the destinations are unknown")
    find(s, "//*[@role='dialog']//*[@data-testid='delete-preview-pending']")
    time.sleep(1)
    check(s.js(state, delete), "Delete became enabled while the volume still holds the preview")
    shot(p, "delete-waits-for-the-preview")
    check(looked(volume, 0), "the volume held no look: the case tests nothing")
    volume.open_looks_gate()
    wait_for(s, "return !document.evaluate(arguments[0], document, null, 9).singleNodeValue.disabled",
             "Delete enabled once the preview answered", 30, delete)
    check(not s.js("return document.querySelector('[data-testid=delete-preview-pending]') !== null"),
          "the pending line stays once the preview answered")
    shot(p, "delete-after-the-preview")
    click(s, "//*[@role='dialog']" + button("Cancel"))
    check(all(os.path.exists(q) for q in copies), "a file went without a confirmed delete")
    p.stop(s)
    end_server(volume)


def dialog_with_a_volume_not_answering(p):
    """Marked copies on a volume that stops answering once scanned, and others in a folder that
    answers: the dialog's check gives up on the volume after its bound, says how many files it
    cannot tell and on which volume, and lets Delete go. The delete refuses the held volume's
    copies as such, and the others go."""
    volume = p.slow_volume("away")
    folder, held_copies, held_kept, _ = pairs_on(volume, 2)
    here, paths = many_pairs(os.path.join(p.root, "answering"), 2, size=(64, 48))
    free_copies = [q for q in paths if q.endswith(" copy.jpg")]
    free_kept = [q for q in paths if not q.endswith(" copy.jpg")]
    # Not the bytes of the volume's pairs: each pair a group of its own.
    for q in paths:
        with open(q, "ab") as f:
            f.write(b"answering")
    stamp(free_copies + free_kept)
    count = len(held_copies) + len(free_copies)
    s = scanned(p, volume, [volume.seen_by_program(folder), here], count)
    hold_looks(volume)
    offset = log_size(p)
    started = time.time()
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    line = "//*[@role='dialog']//*[@data-testid='delete-unanswered-line']"
    find(s, line, 60)
    told = s.js("return document.querySelector('[data-testid=delete-unanswered-line]').textContent")
    print(f"the dialog told after {time.time() - started:.1f} s: {told}")
    check(told.startswith(f"{len(held_copies)} of them are on a volume that does not answer (")
          and volume.mount in told, f"the dialog says {told}")
    check(looked(volume, 0), "the volume held no look: the case tests nothing")
    shot(p, "dialog-volume-not-answering")
    confirm_delete(s, 5)
    refused = [f"not deleted: {volume.seen_by_program(q)}: the volume of this file does not answer — not deleted"
               for q in held_copies]
    deadline = time.time() + 120
    while not all(r in log_since(p, offset) for r in refused):
        check(time.time() < deadline, f"the delete did not refuse the held copies:\n{log_since(p, offset)[-2000:]}")
        time.sleep(0.2)
    find(s, "//*[@data-testid='delete-notice']", 30)
    shot(p, "delete-volume-not-answering")
    check(all(os.path.exists(q) for q in held_copies + held_kept), "a file of the held volume went")
    wait_for(s, "return !document.querySelector('[data-testid=delete-running]')", "the delete's end", 60)
    check(not any(os.path.exists(q) for q in free_copies), "a copy of the answering folder stayed")
    check(all(os.path.exists(q) for q in free_kept), "a kept photo went")
    print(f"refused: {notice_lines(s)}; closed, the program ended after {close_window(p, s):.1f} s")
    end_server(volume)
    wait_gone(s.program_pid)


def running_line_counts(p):
    """A delete on a slow volume (every look at a file there answered after a while): the running
    line says how many of the marked files are done, and counts up."""
    volume = p.slow_volume("slow")
    count = 40
    folder, copies, kept, _ = pairs_on(volume, count)
    s = scanned(p, volume, [volume.seen_by_program(folder)], count)
    volume.set_looks_gate("30")
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    confirm_delete(s)
    line = "return (document.querySelector('[data-testid=delete-running]') || {}).textContent || ''"
    first = wait_for(s, f"const t = ({line.removeprefix('return ')}); return /[1-9][0-9]* of {count} done/.test(t) && t",
                     "a count on the running line", 120)
    shot(p, "delete-running-count")
    done = lambda text: int(text.split(" of ")[0].rsplit(" ", 1)[1])  # noqa: E731
    deadline = time.time() + 120
    while True:
        later = s.js(line)
        if " done" in later and done(later) > done(first):
            break
        check(bool(later) and time.time() < deadline, f"the count stayed at {first!r}")
        time.sleep(0.1)
    print(f"the running line said {first!r}, then {later!r}")
    volume.open_looks_gate()
    wait_for(s, "return !document.querySelector('[data-testid=delete-running]')", "the delete's end", 120)
    check(not any(os.path.exists(q) for q in copies), "a marked copy stayed")
    check(all(os.path.exists(q) for q in kept), "a kept photo went")
    p.stop(s)
    end_server(volume)


CASES = {f.__name__: f for f in [start_with_entries_pending_on_a_held_volume,
                                 delete_with_the_kept_copies_on_a_held_volume,
                                 delete_waits_for_its_destinations,
                                 dialog_with_a_volume_not_answering,
                                 running_line_counts]}

if __name__ == "__main__":
    run_case(CASES)
