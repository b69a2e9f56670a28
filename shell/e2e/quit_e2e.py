"""End-to-end journeys of a delete that the program's end cuts short: the window closed, or the
process killed, while Delete Marked works through photos on a slow volume.

Usage: quit_e2e.py <pelisto-under-test> <case> --gate-fs <pel_gate_fs>. The photos lie on the tests'
own FUSE volume whose renames wait at a gate (test_support/gate_fs), mounted in the program's own
mount namespace (harness.py, `start(slow=...)`); this test looks at the volume's source folder,
where the volume's Trash (.Trash-UID at its top) lies too. What must hold after either end: every
marked file is under its own name in its folder or in the Trash with its entry, no entry without
its file, no file under a name the delete gave it for a moment, every kept photo as it was.
"""

import os
import re
import signal
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import run_case  # noqa: E402
from desktop import program_windows  # noqa: E402
from xinput import XInput  # noqa: E402
from page_e2e import button, check, click, confirm_delete, find  # noqa: E402
from results_e2e import SHOTS, choose_method, drop, many_pairs, stamp, trash, wait_scan_done  # noqa: E402

TRASH = f".Trash-{os.getuid()}"
ASIDE = ".pelisto-aside-"
# Generous: a hang detector, never a timing.
END_LIMIT = 30
SUMMARY = re.compile(r"delete of marked files: (\d+) moved to the Trash, (\d+) removed permanently, "
                     r"(\d+) missing, (\d+) refused")
CUT_SHORT = re.compile(r"delete of marked files cut short: (\d+) not handled: the program was closing")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pairs_on(volume, count):
    """`count` pairs of byte copies on the volume, each copy older than its original, so that the
    scan keeps the original and marks the copy. Answers (folder, copies, kept, bytes by path)."""
    folder, paths = many_pairs(volume.source, count, size=(64, 48))
    copies = [q for q in paths if q.endswith(" copy.jpg")]
    kept = [q for q in paths if not q.endswith(" copy.jpg")]
    stamp(copies + kept)
    return folder, copies, kept, {q: read(q) for q in paths}


def scan_and_delete(p, s, volume, folder, copies):
    """The folder as the program sees it dropped, scanned for exact copies, every copy marked and
    Delete Marked confirmed; answers once the delete runs."""
    drop(s, volume.seen_by_program(folder))
    choose_method(s, exact=True)
    click(s, button("Scan"))
    wait_scan_done(s, 300)
    footer = s.js("return document.querySelector('[data-testid=footer-delete]').textContent")
    check(footer == f"Delete Marked ({len(copies)})", f"footer {footer}, {len(copies)} copies")
    click(s, "//*[@data-testid='footer-delete']")
    find(s, "//*[@role='dialog']")
    confirm_delete(s)
    find(s, "//*[@data-testid='delete-running']", 10)


def volume_trash(volume):
    return os.path.join(volume.source, TRASH)


def disk(p, volume, originals):
    """Where each file of `originals` (source path: bytes) is now: the sets under their own name and
    in the Trash, and every fault found on the volume and in the home's Trash."""
    files_dir, info_dir = os.path.join(volume_trash(volume), "files"), os.path.join(volume_trash(volume), "info")
    in_files = set(os.listdir(files_dir)) if os.path.isdir(files_dir) else set()
    faults, trashed = [], {}
    for name in sorted(os.listdir(info_dir)) if os.path.isdir(info_dir) else []:
        if not name.endswith(".trashinfo"):
            faults.append(f"a temporary left in the Trash: {name}")
            continue
        base = name[:-len(".trashinfo")]
        lines = [line for line in read(os.path.join(info_dir, name)).decode(errors="replace").splitlines()
                 if line.startswith("Path=")]
        named = urllib.parse.unquote(lines[0][5:]) if lines else ""
        # Path= of a volume's own Trash is relative to the volume's top; the program's top is the mount.
        source = os.path.join(volume.source, os.path.relpath(named, volume.mount) if named.startswith("/") else named)
        if base not in in_files:
            faults.append(f"a Trash entry without its file: {name} for {named!r}")
        elif source in trashed:
            faults.append(f"two Trash entries for {named!r}")
        else:
            trashed[source] = base
    for base in sorted(in_files - set(trashed.values())):
        faults.append(f"a file in the Trash without its entry: {base}")
    for top, dirs, names in os.walk(volume.source):
        dirs[:] = [d for d in dirs if os.path.join(top, d) != volume_trash(volume)]
        faults += [f"left under a delete's own name: {os.path.join(top, n)}" for n in names if n.startswith(ASIDE)]
    at_name = {q for q in originals if os.path.exists(q)}
    for q, data in originals.items():
        if q in at_name and q in trashed:
            faults.append(f"both in its folder and in the Trash: {q}")
        elif q in at_name and read(q) != data:
            faults.append(f"changed in its folder: {q}")
        elif q in trashed and read(os.path.join(files_dir, trashed[q])) != data:
            faults.append(f"changed in the Trash: {q}")
        elif q not in at_name and q not in trashed:
            faults.append(f"lost: {q}")
    if trash(p):
        faults.append(f"files in the home's Trash: {trash(p)[:3]}")
    return at_name, set(trashed), faults


def wait_ended(pid, what):
    """Until the process has ended (a zombie of the driver's, or reaped): at most END_LIMIT."""
    start = time.time()
    while time.time() - start < END_LIMIT:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(") ", 1)[1].startswith("Z"):
                    return time.time() - start
        except OSError:
            return time.time() - start
        time.sleep(0.05)
    check(False, f"{what}: the program still runs {END_LIMIT} s later")


def log_since(p, offset):
    with open(p.log_file, "rb") as f:
        f.seek(offset)
        return f.read().decode(errors="replace")


def log_size(p):
    return os.path.getsize(p.log_file) if os.path.exists(p.log_file) else 0


REPLAYED = "the delete journal's replay ended"


def wait_replayed(p, offset, what):
    """Until the start's replay of the delete journal, which runs beside the window, has ended."""
    deadline = time.time() + END_LIMIT
    while REPLAYED not in log_since(p, offset):
        check(time.time() < deadline, f"{what}: the journal's replay did not end:\n{log_since(p, offset)[-2000:]}")
        time.sleep(0.05)


def end_server(volume):
    """The volume's FUSE server of the last start, ended by its id with SIGKILL: a rename it holds at
    its gate would keep it from ending on its own, and what it holds is then undone."""
    pid = volume.server_pid()
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if not f.read().split(b"\0")[0].endswith(b"pel_gate_fs"):
                return
        os.kill(pid, signal.SIGKILL)
    except (OSError, ProcessLookupError):
        return
    wait_ended(pid, "the volume's server")


def quit_during_a_slow_delete(p):
    """The window closed as a user closes it while a delete works through photos on a volume whose
    every rename takes tens of milliseconds: the program ends within a bound, its log tells what was
    deleted and how many were left because it was closing, and every file is in its folder or in
    the Trash with its entry. A machine on which the delete ends before the close gets the same pass
    again with three times the files."""
    for attempt in range(3):
        volume = p.slow_volume(f"slow-{attempt}")
        folder, copies, kept, originals = pairs_on(volume, 60 * 3 ** attempt)
        volume.set_gate("40")
        offset = log_size(p)
        s = p.start(slow=[volume])
        scan_and_delete(p, s, volume, folder, copies)
        # Well under way: a few files in the volume's Trash.
        files_dir = os.path.join(volume_trash(volume), "files")
        deadline = time.time() + 120
        while len(os.listdir(files_dir) if os.path.isdir(files_dir) else []) < 3:
            check(time.time() < deadline, "the delete moved nothing to the Trash")
            time.sleep(0.05)
        os.makedirs(SHOTS, exist_ok=True)
        shot = os.path.join(SHOTS, f"quit-during-delete-{attempt}.png")
        p.screenshot(shot)
        print(f"saved {shot}")
        windows = program_windows(p.display, s.program_pid)
        check(len(windows) == 1, f"the program shows {len(windows)} windows")
        with XInput(p.display) as xi:
            xi.close_window(windows[0])
        took = wait_ended(s.program_pid, "closed during the delete")
        end_server(volume)
        at_name, trashed, faults = disk(p, volume, originals)
        log = log_since(p, offset)
        summaries, cut = SUMMARY.findall(log), CUT_SHORT.findall(log)
        print(f"{len(copies)} marked: {len(trashed)} trashed, {len(set(copies) & at_name)} left; "
              f"ended {took:.1f} s after the close; log: {summaries} {cut}")
        check(not faults, f"{len(faults)} faults on disk, first: {faults[:5]}")
        check(set(kept) <= at_name, "a kept photo went")
        check(len(trashed) + len(set(copies) & at_name) == len(copies), "a marked file is neither here nor there")
        if not cut and len(trashed) == len(copies):
            check(len(summaries) == 1, f"the delete ended without its summary: {summaries}")
            print(f"the delete of {len(copies)} files ended before the close; trying more")
            continue
        check(len(summaries) == 1 and len(cut) == 1, f"the log tells {summaries} and {cut}:\n{log[-3000:]}")
        check(int(summaries[0][0]) == len(trashed) and summaries[0][1:] == ("0", "0", "0"),
              f"the summary {summaries[0]} against {len(trashed)} in the Trash")
        check(int(cut[0]) == len(set(copies) & at_name), f"{cut[0]} not handled, {len(set(copies) & at_name)} left")
        check("the system still holding" not in log, "a delete outlived the closing's bound")
        check(0 < len(trashed) < len(copies), f"{len(trashed)} of {len(copies)} trashed")
        return
    check(False, f"every delete ended before the close, even with {len(copies)} files")


def held_at(volume, wanted, what, limit=60):
    """From a rename held at the volume's gate, lets the renames through one by one until the one
    held is `wanted` ("FROM TO" -> bool); answers it, still held."""
    deadline = time.time() + 120
    for _ in range(limit):
        renames = volume.renames()
        if wanted(renames[-1]):
            return renames[-1]
        volume.set_gate(f"hold-after {len(renames)}")
        while len(volume.renames()) <= len(renames):
            check(time.time() < deadline, f"no rename came to the gate after {len(renames)} ({what})")
            time.sleep(0.02)
    check(False, f"no rename {what} came within {limit}")


def into_trash(line):
    """A rename "FROM TO" of a file from its own name into the volume's Trash."""
    return f" /{TRASH}/files/" in line


MOMENTS = [
    # The file in the Trash, its proof not done: the first look after its move in held.
    ("in the Trash, its proof not done", True, "put back under its own name after an interrupted delete"),
    # The Trash's entry written, the file on its way into the Trash.
    ("taken by the Trash", False, "removed a Trash entry left without its file by an interrupted delete"),
]


def killed_during_a_delete_then_started_again(p):
    """The program killed at two moments of a file on its way into the Trash: in the Trash with its
    proof not done (the look after its move held at the volume's gate), and while the Trash takes
    it after writing its entry (its rename held). The kill leaves what it leaves; the next start on
    the same home, once its window is up, has put every file whose proof did not end back under its
    own name, and left the others in the Trash with their entries."""
    for round_, (moment, in_the_trash, mended) in enumerate(MOMENTS):
        volume = p.slow_volume(f"kill-{round_}")
        folder, copies, kept, originals = pairs_on(volume, 40)
        # A few files go through before the gate holds; then one rename at a time.
        volume.set_gate("hold-after 6")
        s = p.start(slow=[volume])
        scan_and_delete(p, s, volume, folder, copies)
        deadline = time.time() + 120
        while len(volume.renames()) <= 6:
            check(time.time() < deadline, f"{moment}: no rename came to the gate")
            time.sleep(0.02)
        held = held_at(volume, into_trash, moment)
        unproved = None
        if in_the_trash:
            # The held move lands; the look that follows it waits.
            looked = len(volume.looks())
            volume.set_looks_gate("hold")
            volume.set_gate(f"hold-after {len(volume.renames())}")
            while len(volume.looks()) <= looked:
                check(time.time() < deadline, f"{moment}: no look came after the move into the Trash")
                time.sleep(0.02)
            unproved = os.path.join(volume.source, held.split(f" /{TRASH}/files/", 1)[0].lstrip("/"))
        shot = os.path.join(SHOTS, f"killed-during-delete-{round_}.png")
        os.makedirs(SHOTS, exist_ok=True)
        p.screenshot(shot)
        print(f"{moment}: held at {held}; saved {shot}")
        os.kill(s.program_pid, signal.SIGKILL)
        # A process in a request the volume holds dies only once the volume answers: the volume
        # ends here, its held rename undone.
        end_server(volume)
        wait_ended(s.program_pid, f"{moment}: killed")
        at_name, trashed, left = disk(p, volume, originals)
        print(f"{moment}: after the kill: {left}")
        if unproved:
            check(unproved in trashed and unproved not in at_name,
                  f"{moment}: {unproved} is not in the Trash after the kill, the case tests nothing")
        else:
            check(left, f"{moment}: the kill left nothing to mend, the case tests nothing")
        volume.open_looks_gate()

        offset = log_size(p)
        volume.open_gate()
        s = p.start(slow=[volume])
        s.screenshot_png()  # painted
        wait_replayed(p, offset, moment)
        at_name, trashed, faults = disk(p, volume, originals)
        print(f"{moment}: after the next start: {len(trashed)} trashed, {len(set(copies) & at_name)} left")
        check(not faults, f"{moment}: after the next start, {len(faults)} faults, first: {faults[:5]}")
        check(set(kept) <= at_name, f"{moment}: a kept photo went")
        if unproved:
            check(unproved in at_name, f"{moment}: {unproved}, whose proof did not end, is not back")
        log = log_since(p, offset)
        check(mended in log, f"{moment}: the log does not say {mended!r}:\n{log[-2000:]}")
        p.stop(s)
        end_server(volume)


def quit_while_a_rename_is_held_then_started_again(p):
    """The window closed while the volume holds the move of a file into the Trash longer than the
    closing waits: the window goes, the log tells what the system still holds, and a start meanwhile
    becomes the instance and leaves the file to the process that has it. Once the volume answers,
    that process ends; the next start puts every file back under its own name or leaves it in the
    Trash with its entry."""
    volume = p.slow_volume("held")
    folder, copies, kept, originals = pairs_on(volume, 40)
    volume.set_gate("hold-after 6")
    offset = log_size(p)
    s = p.start(slow=[volume])
    scan_and_delete(p, s, volume, folder, copies)
    deadline = time.time() + 120
    while len(volume.renames()) <= 6:
        check(time.time() < deadline, "no rename came to the gate")
        time.sleep(0.02)
    held = held_at(volume, into_trash, "into the Trash")
    number = len(volume.renames())
    old = s.program_pid
    with XInput(p.display) as xi:
        xi.close_window(program_windows(p.display, old)[0])
    deadline = time.time() + END_LIMIT
    while "the system still holding" not in log_since(p, offset):
        check(time.time() < deadline, f"no word of the held file in the log:\n{log_since(p, offset)[-2000:]}")
        time.sleep(0.1)
    check(not program_windows(p.display, old), "the window stays after the close")
    print(f"held at {held}; the log: {log_since(p, offset).strip().splitlines()[-2:]}")
    # The held rename stays held; the next start's volume lets its own first renames through.
    volume.set_gate(f"hold-after {number - 1}")
    offset = log_size(p)
    s2 = p.start(slow=[volume])
    s2.screenshot_png()
    wait_replayed(p, offset, "the start meanwhile")
    check("a program still ending has it open" in log_since(p, offset),
          f"the start meanwhile replayed the journal of the process still ending:\n{log_since(p, offset)[-2000:]}")
    volume.open_gate()
    wait_ended(old, "closed with a rename held")
    p.stop(s2)
    end_server(volume)
    _, _, faults = disk(p, volume, originals)
    print(f"once the held process ended: {faults}")
    offset = log_size(p)
    s3 = p.start(slow=[volume])
    s3.screenshot_png()
    wait_replayed(p, offset, "the next start")
    at_name, trashed, faults = disk(p, volume, originals)
    print(f"after the next start: {len(trashed)} trashed, {len(set(copies) & at_name)} left")
    check(not faults, f"{len(faults)} faults, first: {faults[:5]}")
    check(set(kept) <= at_name, "a kept photo went")
    p.stop(s3)
    end_server(volume)


CASES = {f.__name__: f for f in [quit_during_a_slow_delete, killed_during_a_delete_then_started_again,
                                 quit_while_a_rename_is_held_then_started_again]}

if __name__ == "__main__":
    run_case(CASES)
