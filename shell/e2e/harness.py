"""End-to-end harness: the real program in its own Xvfb, driven through WebKitWebDriver.

The program is `pelisto-under-test`, which the build makes beside `pelisto` from the same code and
never installs: it differs only in that a test can answer its file dialogs without showing them
(PELISTO_TEST_DIALOG_ANSWER, the answer's JSON) and turn its zoom keys on
(PELISTO_TEST_ZOOM_HOTKEYS), both in its environment; see shell/build_variant.h. The installed
program reads neither.

Every test gets a fresh home with its own XDG folders and single-instance name; every process the
harness starts (Xvfb, the driver, a program started directly) is ended by its own process id,
and the program the driver started is found among the driver's children and ended the same way.
A program started with network shares or slow volumes runs in a mount namespace of its own (see
`start`); the FUSE servers that make them there are ended by their ids after it.
"""

import base64
import json
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

# How long a start may take: Xvfb's, the driver's, the program's to its loaded page. A loaded
# machine (the build beside the tests, the sanitizers) takes minutes where an idle one takes a
# second; what the program must answer once it runs keeps the short bounds of each call.
STARTUP_LIMIT = 300


def _escape_mount_point(path):
    """A folder as /proc/self/mountinfo writes it."""
    return "".join(f"\\{ord(c):03o}" if c in " \t\n\\" else c for c in path)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def _end(proc_or_pid, timeout=5.0):
    """Ends one process by its id: TERM, then KILL after `timeout`."""
    if isinstance(proc_or_pid, subprocess.Popen):
        if proc_or_pid.poll() is not None:
            return
        proc_or_pid.send_signal(signal.SIGTERM)
        try:
            proc_or_pid.wait(timeout)
        except subprocess.TimeoutExpired:
            proc_or_pid.kill()
            proc_or_pid.wait()
        return
    pid = proc_or_pid
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, port, session_id, driver_pid):
        self.base = f"http://127.0.0.1:{port}/session/{session_id}"
        self.driver_pid = driver_pid
        # The program is the driver's child (the web processes are the program's).
        kids = _children(driver_pid)
        self.program_pid = kids[0] if kids else None

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as f:
                return json.loads(f.read())["value"]
        except urllib.error.HTTPError as e:
            value = json.loads(e.read())["value"]
            raise WebDriverError(f"{value.get('error')}: {value.get('message')}")

    def js(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args):
        """`script` ends by calling `done(value)`."""
        return self.call("POST", "/execute/async",
                         {"script": "const done = arguments[arguments.length - 1];\n" + script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """The page's call of a command: ["ok", value] or ["err", error]."""
        return self.js_async(
            "window.__pelisto.invoke(arguments[0], arguments[1]).then(v => done(['ok', v]), e => done(['err', e]));",
            cmd, args if args is not None else {})

    def rect(self):
        return self.call("GET", "/window/rect")

    def screenshot_png(self, timeout=30):
        """The page as painted, PNG bytes. The driver's screenshot waits for the page's next paint,
        which an idle page never makes: the page is nudged, invisibly, until the picture comes."""
        # Under the sanitizers on a busy machine the driver has answered a screenshot with an empty
        # "unknown error"; the next one came.
        for attempt in range(3):
            try:
                return self._screenshot_once(timeout)
            except WebDriverError as e:
                if str(e) != "unknown error: " or attempt == 2:
                    raise
                time.sleep(0.5)

    def _screenshot_once(self, timeout):
        answer = {}

        def take():
            try:
                answer["png"] = base64.b64decode(self.call("GET", "/screenshot", timeout=timeout))
            except Exception as e:  # noqa: BLE001 - handed to the caller below
                answer["error"] = e

        def nudge(script):
            # A script sent while the driver is taking the picture may come back with an empty
            # "unknown error" (seen under the sanitizers); the outline is invisible either way.
            for _ in range(3):
                try:
                    self.js(script)
                    return
                except WebDriverError:
                    time.sleep(0.1)

        taker = threading.Thread(target=take)
        taker.start()
        while taker.is_alive():
            taker.join(0.2)
            if taker.is_alive():
                nudge("const s = document.documentElement.style;"
                      "s.outline = s.outline ? '' : '1px solid transparent'")
        nudge("document.documentElement.style.outline = ''")
        if "error" in answer:
            raise answer["error"]
        return answer["png"]



class SlowVolume:
    """A volume of the tests' own FUSE pass-through (test_support/gate_fs) whose renames wait at a
    gate: the files lie in `source`, the program sees them at `mount`, mounted only inside its own
    mount namespace (see `Pelisto.start`). The gate file's text rules each rename: "hold", "hold-after N",
    a delay in milliseconds, or absent to let it through; every rename is first written to `log`. The
    looks at a file wait alike at a gate of their own (`set_looks_gate`)."""

    def __init__(self, root, name):
        self.source = os.path.join(root, name + "-source")
        self.mount = os.path.join(root, name)
        self.gate = os.path.join(root, name + ".gate")
        self.log = self.gate + ".log"
        self.servers = os.path.join(root, name + ".pids")  # one line per start that mounted it
        os.makedirs(self.source, exist_ok=True)
        os.makedirs(self.mount, exist_ok=True)

    def seen_by_program(self, path):
        """A path under `source` as the program names it."""
        return os.path.join(self.mount, os.path.relpath(path, self.source))

    def set_gate(self, text):
        tmp = self.gate + ".new"
        with open(tmp, "w") as f:
            f.write(text + "\n")
        os.replace(tmp, self.gate)

    def open_gate(self):
        try:
            os.remove(self.gate)
        except FileNotFoundError:
            pass

    def set_looks_gate(self, text):
        """The gate of the looks at a file (its attributes, an open, the volume's statistics), with
        the renames' rules: "hold" is a volume that stops answering a stat."""
        tmp = self.gate + ".looks.new"
        with open(tmp, "w") as f:
            f.write(text + "\n")
        os.replace(tmp, self.gate + ".looks")

    def open_looks_gate(self):
        try:
            os.remove(self.gate + ".looks")
        except FileNotFoundError:
            pass

    def looks(self):
        """The looks that came to their gate so far, each "look PATH" as the volume names it."""
        try:
            with open(self.gate + ".looks.log", encoding="utf-8", errors="surrogateescape") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def renames(self):
        """The renames that came to the gate so far, each "FROM TO" as the volume names them (a
        name may hold a space: the line is as written)."""
        try:
            with open(self.log, encoding="utf-8", errors="surrogateescape") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def server_pid(self):
        """The id of the FUSE server of the last start that mounted the volume."""
        with open(self.servers) as f:
            return int(f.read().split()[-1])


class Pelisto:
    """One test's world: a display, a home, and the program in it."""

    def __init__(self, pelisto, gate_fs=None):
        self.pelisto = pelisto
        self.gate_fs = gate_fs  # the tests' FUSE volume whose renames wait at a gate, when built
        self.root = tempfile.mkdtemp(prefix="pel_e2e_")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.xvfb = None
        self.display = None
        self.drivers = []
        self.direct = []
        self.instance = f"pelisto-e2e-{os.getpid()}-{os.path.basename(self.root)}"
        self.share_servers = []  # files that hold the process ids of the shares' FUSE servers

    # --- folders of the program ---
    @property
    def config_home(self):
        return os.path.join(self.home, ".config")

    @property
    def data_home(self):
        return os.path.join(self.home, ".local", "share")

    @property
    def log_file(self):
        return os.path.join(self.data_home, "com.tollbeck.pelisto", "logs", "pelisto.log")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WEBKIT_", "PELISTO_"))}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            "DISPLAY": self.display,
            "PELISTO_INSTANCE_NAME": self.instance,
            # Xvfb has no GPU: WebKit paints without its compositor there.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def __enter__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.time() + STARTUP_LIMIT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.time()))
            chunk = os.read(r, 16) if ready else b""
            if not chunk:
                os.close(r)
                raise RuntimeError("Xvfb did not start" if ready else
                                   f"Xvfb named no display within {STARTUP_LIMIT} s")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        for proc in self.direct:
            _end(proc)
        for driver, session in self.drivers:
            if session and session.program_pid:
                _end(session.program_pid)
            _end(driver)
        self._end_share_servers()
        _end(self.xvfb)
        shutil.rmtree(self.root, ignore_errors=True)

    def screenshot(self, path):
        """The whole display, as a user would see it."""
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def _end_share_servers(self):
        for pids in self.share_servers:
            try:
                with open(pids) as f:
                    numbers = [int(n) for n in f.read().split()]
            except OSError:
                continue
            for pid in numbers:
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        ours = f.read().split(b"\0")[0].endswith((b"bindfs", b"pel_gate_fs"))
                except OSError:
                    continue  # ended with its namespace
                if ours:
                    _end(pid)
        self.share_servers = []

    def slow_volume(self, name):
        """A volume whose renames wait at a gate, for `start(slow=[...])`."""
        if not self.gate_fs:
            raise RuntimeError("a slow volume needs the tests' pel_gate_fs: install libfuse3-dev "
                               "(bash scripts/install-deps.sh does) and build again")
        return SlowVolume(self.root, name)

    def _mounted(self, q, server, mount_point):
        """Shell lines that wait until the namespace's table lists `mount_point`, while `server` runs."""
        return [
            # Mounted once the namespace's table lists it; the bound is the start-up one.
            f"n=0; until awk -v m={shlex.quote(_escape_mount_point(mount_point))} "
            "'$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo; do",
            f"  kill -0 {server} 2>/dev/null || {{ echo 'no server for '{q} >&2; exit 1; }}",
            f"  n=$((n + 1)); [ $n -lt {STARTUP_LIMIT * 20} ] || {{ echo 'no mount at '{q} >&2; exit 1; }}",
            "  sleep 0.05",
            "done",
        ]

    def _launcher(self, stdout, shares, slow=()):
        """A script that the driver starts in the program's place and that becomes the program:
        each step execs the next, so the driver's child is the program itself. With `shares` it
        first enters a mount namespace of its own (unshare without --fork keeps the process) and
        mounts each folder over itself through bindfs with the subtype sshfs: there, and only
        there, the folder is a FUSE file system of type fuse.sshfs, a network share, whose files
        are the folder's own. Each server runs in the foreground as the program's child; its id
        goes to a file of the harness, which ends it after the program. Each of the `slow` volumes
        is mounted there alike, by the tests' pel_gate_fs from its source folder at its mount
        point."""
        name = "pelisto-" + (f"to-{os.path.basename(stdout)}" if stdout else "with-mounts")
        name += f"-{len(self.drivers)}"
        launcher = os.path.join(self.root, name)
        run = f'exec {shlex.quote(self.pelisto)} "$@"'
        if stdout is not None:
            run += f" >{shlex.quote(stdout)}"
        steps = []
        if shares or slow:
            if shutil.which("unshare") is None:
                raise RuntimeError("a mount namespace of the test's own needs unshare (util-linux)")
            if os.geteuid() != 0:
                raise RuntimeError("a mount namespace of the test's own needs root: run as root")
            steps = ["set -e"]
        if shares:
            if shutil.which("bindfs") is None:
                raise RuntimeError("a network share needs bindfs and unshare: install bindfs and fuse3 "
                                   "(bash scripts/install-deps.sh does)")
            pids = os.path.join(self.root, f"{name}-{len(self.share_servers)}.pids")
            self.share_servers.append(pids)
            log = os.path.join(self.root, "bindfs.log")
            for folder in shares:
                q = shlex.quote(folder)
                steps += [
                    f"bindfs -f -o subtype=sshfs {q} {q} </dev/null >>{shlex.quote(log)} 2>&1 &",
                    f"server=$!; echo $server >>{shlex.quote(pids)}",
                ] + self._mounted(q, "$server", folder)
        for volume in slow:
            if volume.servers not in self.share_servers:
                self.share_servers.append(volume.servers)
            q = shlex.quote(volume.mount)
            steps += [
                f"{shlex.quote(self.gate_fs)} {shlex.quote(volume.source)} {q} {shlex.quote(volume.gate)} "
                f"</dev/null >>{shlex.quote(volume.gate + '.server.log')} 2>&1 &",
                f"server=$!; echo $server >>{shlex.quote(volume.servers)}",
            ] + self._mounted(q, "$server", volume.mount)
        if steps:
            run = f"exec unshare -m --propagation private -- sh -c {shlex.quote(chr(10).join(steps + [run]))} sh \"$@\""
        with open(launcher, "w") as f:
            f.write(f"#!/bin/sh\n{run}\n")
        os.chmod(launcher, 0o755)
        return launcher

    def start(self, stdout=None, shares=(), slow=(), **env):
        """The program under the driver; answers the session once the page has loaded. With
        `stdout` (a path) the program's standard output goes there, the driver's nowhere. With
        `shares` (folders) the program runs in a mount namespace of its own where each of them is
        a network share of type fuse.sshfs holding the folder's own files (see `_launcher`);
        outside it, the folders stay as they are. With `slow` (SlowVolume's, see `slow_volume`) it
        sees each volume's files at its mount point, where every rename waits at the volume's gate.
        Both need root."""
        binary = self.pelisto
        if stdout is not None or shares or slow:
            binary = self._launcher(stdout, shares, slow)
        port = _free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env(**env),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.drivers.append([driver, None])
        body = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation"]}}}}
        # Until the driver listens its port refuses; the new session then starts the program and
        # answers once its window is there. Both are start-up.
        deadline = time.time() + STARTUP_LIMIT
        while True:
            try:
                req = urllib.request.Request(f"http://127.0.0.1:{port}/session", data=json.dumps(body).encode(),
                                             method="POST", headers={"Content-Type": "application/json"})
                with urllib.request.urlopen(req, timeout=max(1.0, deadline - time.time())) as f:
                    sid = json.loads(f.read())["value"]["sessionId"]
                break
            except (urllib.error.URLError, ConnectionError) as e:
                if time.time() > deadline or isinstance(getattr(e, "reason", e), TimeoutError):
                    raise
                time.sleep(0.1)
        session = Session(port, sid, driver.pid)
        self.drivers[-1][1] = session
        # The page's load is start-up too: the driver's script limit is raised for this one wait
        # and put back for the case's own scripts.
        script_limit = session.call("GET", "/timeouts")["script"]
        session.call("POST", "/timeouts", {"script": STARTUP_LIMIT * 1000})
        session.call("POST", "/execute/async", {"script": """const done = arguments[arguments.length - 1];
            if (document.readyState === 'complete') done(); else addEventListener('load', () => done());""",
                                                 "args": []}, timeout=STARTUP_LIMIT + 10)
        session.call("POST", "/timeouts", {"script": script_limit})
        return session

    def stop(self, session):
        """Closes the window as a user would and waits for the program to end."""
        for entry in self.drivers:
            if entry[1] is session:
                try:
                    session.call("DELETE", "/window")
                except (WebDriverError, urllib.error.URLError, ConnectionError):
                    pass
                pid = session.program_pid
                deadline = time.time() + 10
                while pid and time.time() < deadline:
                    try:
                        with open(f"/proc/{pid}/stat") as f:
                            if f.read().split(") ")[1].startswith("Z"):
                                break
                    except OSError:
                        break  # gone, and reaped by the driver
                    time.sleep(0.05)
                if pid:
                    _end(pid)
                _end(entry[0])
                entry[1] = None

    def run_direct(self, args=(), timeout=STARTUP_LIMIT, **env):
        """The program started without the driver; answers (exit status, stdout, stderr), or None
        for the status of one still running after `timeout`, which is then ended. A start that
        hands over or fails is mostly start-up, hence the bound."""
        proc = subprocess.Popen([self.pelisto, *args], env=self.env(**env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.direct.append(proc)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            _end(proc)
            out, err = proc.communicate()
            return None, out.decode(errors="replace"), err.decode(errors="replace")
        return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def run_case(cases):
    """The command line of a case file: `FILE.py PELISTO CASE [--gate-fs PEL_GATE_FS]` runs that
    case in a world of its own (the build names its FUSE volume with a gate where it made one);
    `FILE.py --list` names every case, one a line, which is how the build registers them."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases))
        return
    pelisto, case = sys.argv[1], sys.argv[2]
    gate_fs = None
    if sys.argv[3:4] == ["--gate-fs"]:
        gate_fs = os.path.abspath(sys.argv[4])
    with Pelisto(os.path.abspath(pelisto), gate_fs) as world:
        cases[case](world)
    print(f"{case}: passed")
