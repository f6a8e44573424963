"""Tolvar as `cmake --install` puts it in place (in a temporary DESTDIR, under
a prefix of its own): the tree a desktop finds it by, then the installed
`tolvar` command started as from the menu, by a user with an empty home
folder: the window opens against the installed local service, the data lands
in the user's XDG data folder, nothing is written inside the install folders
and closing the window leaves no process behind."""
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "integration"))
from harness import Program, free_port, request_close, wait_for, windows  # noqa: E402

BUILD = os.environ.get("TOLVAR_BUILD_DIR", "")
PREFIX = "/opt/tolvar-test"
APP_ID = "com.moxalabs.tolvarai.desktop"
TITLE = "Tolvar AI"


def client_record(path):
    """The service the client calls, as its build recorded it (client-api): its name=value lines."""
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line and not line.startswith("#"))


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def tree_state(root):
    """Every path under root with its kind, size and modification time."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            state[os.path.relpath(path, root)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return state


def pids():
    return {int(p) for p in os.listdir("/proc") if p.isdigit()}


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None


def descendants(root_pid):
    found, frontier = set(), {root_pid}
    while frontier:
        children = {p for p in pids() if parent_of(p) in frontier} - found
        found |= children
        frontier = children
    return found


def package_dirs(base):
    """The folders of every npm package installed under base/node_modules, nested ones too."""
    found = set()

    def scan(modules):
        for name in os.listdir(modules):
            if name.startswith("."):
                continue
            path = os.path.join(modules, name)
            for package in ([os.path.join(path, n) for n in os.listdir(path)] if name.startswith("@") else [path]):
                found.add(os.path.relpath(package, base))
                if os.path.isdir(os.path.join(package, "node_modules")):
                    scan(os.path.join(package, "node_modules"))

    scan(os.path.join(base, "node_modules"))
    return found


def maps(pid):
    try:
        with open(f"/proc/{pid}/maps") as f:
            return f.read().splitlines()
    except OSError:
        return []


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD:
            raise unittest.SkipTest("TOLVAR_BUILD_DIR is not set")
        cls.tmp = tempfile.TemporaryDirectory(prefix="tolvar-install-", ignore_cleanup_errors=True)
        cls.root = os.path.join(cls.tmp.name, "root")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], capture_output=True, text=True,
                              env=dict(os.environ, DESTDIR=cls.root))
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.prefix = cls.root + PREFIX

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_the_tree_a_desktop_finds_it_by(self):
        launcher = self.path("bin", "tolvar")
        self.assertTrue(os.access(launcher, os.X_OK))
        self.assertTrue(os.access(self.path("lib", "tolvar", "tolvar"), os.X_OK))
        self.assertTrue(os.path.isfile(self.path("lib", "tolvar", "web-extensions", "libfw-bridge.so")))

        entry = self.path("share", "applications", f"{APP_ID}.desktop")
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        with open(entry) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        # The launcher under the prefix, wherever that is.
        self.assertEqual((fields["Name"], fields["Exec"], fields["Icon"]), ("Tolvar", f"{PREFIX}/bin/tolvar", APP_ID))

        metainfo = self.path("share", "metainfo", f"{APP_ID}.metainfo.xml")
        checked = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict", metainfo],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(metainfo) as f:
            text = f.read()
        for part in (f"<id>{APP_ID}</id>", f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>',
                     "<caption>", '<release version="0.1.0"', "<project_license>", "<metadata_license>"):
            self.assertIn(part, text)

        for size in (32, 128, 256):
            icon = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", f"{APP_ID}.png")
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_the_shared_service_unit_names_the_installed_files(self):
        """Under a prefix other than /usr, the unit starts that prefix's
        service with the settings file under <prefix>/etc."""
        with open(self.path("lib", "systemd", "system", "tolvar-service.service")) as f:
            unit = f.read()
        self.assertIn(f"\nExecStart=/usr/bin/node {PREFIX}/lib/tolvar/service/main.mjs\n", unit)
        self.assertIn(f"\nEnvironmentFile={PREFIX}/etc/tolvar/service.env\n", unit)
        self.assertNotIn("@TOLVAR_", unit)
        self.assertTrue(os.path.isfile(self.path("lib", "tolvar", "service", "main.mjs")))
        self.assertEqual(os.stat(self.path("etc", "tolvar", "service.env")).st_mode & 0o777, 0o640)

    def test_the_service_holds_only_what_the_user_runs(self):
        service = self.path("lib", "tolvar", "service")
        with open(os.path.join(service, "main.mjs")) as f:
            code = f.read()
        # The service's own modules (the bundle marks where each begins with
        # its path; the npm packages bundled in hold digit runs of their own).
        own = "".join(re.findall(r"^// (?:service/|\S*/web/service/)[^\n]*\n(.*?)(?=^// |\Z)", code, re.M | re.S))
        self.assertIn("startService", own)
        # The control API and fixed codes are test-only.
        self.assertNotIn("/__control", own)
        self.assertNotRegex(own, r"\b123456\b")
        # The modules import, of npm packages, only those installed beside them.
        installed = package_dirs(service)
        for module in ("main.mjs", "scan-worker.mjs"):
            with open(os.path.join(service, module)) as f:
                for name in re.findall(r'^import .*?"([^".][^"]*)";$', f.read(), re.M):
                    if not name.startswith("node:"):
                        self.assertIn(f"node_modules/{name.split('/')[0]}", installed, module)
        # No development tools among them, nor what only npm's install used.
        for tool in ("vite", "typescript", "tsx", "vitest", "react", "prebuild-install", ".bin"):
            self.assertNotIn(f"node_modules/{tool}", installed)

    def test_the_launcher_from_an_empty_home(self):
        home = os.path.join(self.tmp.name, "home")
        os.mkdir(home)
        record = client_record(self.path("lib", "tolvar", "client-api"))
        api = record["api"]
        self.assertEqual(api, f"http://127.0.0.1:{record['local-port']}/api")
        before = tree_state(self.root)
        # As a desktop starts it: a fresh home, no XDG folders set.
        saved = dict(os.environ)
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TOLVAR_SERVICE_PORT"):
            os.environ.pop(name, None)
        os.environ["HOME"] = home
        try:
            # An empty XDG_DATA_HOME counts as unset.
            app = Program(program=self.path("bin", "tolvar"), extra_env={"XDG_DATA_HOME": ""})
        finally:
            os.environ.clear()
            os.environ.update(saved)
        try:
            window = wait_for(lambda: [w for w in windows() if w[1] == TITLE and w[3] > 1], timeout=120,
                              what="the window")[0]
            launcher = next(p for p in pids() if parent_of(p) == app.driver.pid)
            running = descendants(launcher)
            # The local service is the installed one.
            self.assertTrue(any(self.path("lib", "tolvar", "service", "main.mjs") in cmdline(p) for p in running),
                            [cmdline(p) for p in running])
            # The bridge works, through the installed web extension (not the build tree's).
            self.assertEqual(app.invoke("plugin:window|scale_factor")[0], "ok")
            bridges = {line.split()[-1] for p in descendants(launcher) for line in maps(p) if "libfw-bridge" in line}
            self.assertEqual(bridges, {self.path("lib", "tolvar", "web-extensions", "libfw-bridge.so")})
            # The dock groups the window with its desktop entry.
            with open(self.path("share", "applications", f"{APP_ID}.desktop")) as f:
                wm_class = next(line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass="))
            self.assertEqual(window[2], wm_class)

            # The page reaches the service and what it makes is kept.
            reply = app.async_script("""
                const done = arguments[arguments.length - 1];
                fetch(arguments[0] + "/auth/register", { method: "POST", headers: { "Content-Type": "application/json" },
                  body: JSON.stringify({ email: "ann@example.com", password: "password1", username: "ann",
                                         first_name: "Ann", last_name: "Lee", timezone: "UTC" }) })
                  .then((r) => r.json()).then(done, (e) => done(String(e)));
            """, api)
            self.assertEqual(reply.get("status"), True, reply)

            request_close(window[0])
            wait_for(lambda: not (running & pids()), timeout=60, what="every process of the start to end")
        finally:
            app.close()

        data_dir = os.path.join(home, ".local", "share", "tolvar")
        self.assertEqual(os.stat(data_dir).st_mode & 0o777, 0o700)
        data = os.path.join(data_dir, "tolvar.db")
        self.assertEqual(os.stat(data).st_mode & 0o777, 0o600)
        with sqlite3.connect(f"file:{data}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("select count(*) from users where email = 'ann@example.com'").fetchone(), (1,))
        self.assertEqual(tree_state(self.root), before, "the installed files changed")

    def test_a_port_the_client_does_not_call_opens_no_window(self):
        """TOLVAR_SERVICE_PORT moves only the service: the page would call the
        port its client is built for and reach nothing, so the launcher says
        so before it starts anything, and what to do."""
        built = int(client_record(self.path("lib", "tolvar", "client-api"))["local-port"])
        other = free_port()
        while other == built:
            other = free_port()
        home = os.path.join(self.tmp.name, "home-other-port")
        os.mkdir(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, TOLVAR_SERVICE_PORT=str(other), NO_AT_BRIDGE="1")
        before = set(windows())
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen([self.path("bin", "tolvar")], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            try:
                opened = []

                def settled():
                    opened.extend(w for w in windows() if w[1] == TITLE and w not in before)
                    return proc.poll() is not None or opened

                wait_for(settled, timeout=120, what="the launcher to end or a window to open")
                out.seek(0)
                said = out.read().decode(errors="replace")
                self.assertEqual(opened, [], f"a window opened that cannot reach the service; said: {said}")
                self.assertEqual(proc.returncode, 4, said)
            finally:
                if proc.poll() is None:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(30)
        # Why, and the ways out.
        self.assertIn(f"built for the local service on port {built}, not {other}", said)
        self.assertIn(f"Unset TOLVAR_SERVICE_PORT to use port {built}", said)
        self.assertIn(f"TOLVAR_SERVICE_PORT={other} scripts/run.sh", said)
        # Nothing started, nothing written.
        self.assertFalse(listening(other))
        self.assertEqual(os.listdir(home), [])


class TheServiceTheClientCalls(unittest.TestCase):
    """The launcher starts what the page calls, as the client's build recorded
    it beside the program, or refuses before starting anything. Here beside
    a stand-in program that notes it was started, and a stand-in node that
    notes what it was asked to run and ends at once (so a local service
    never becomes ready)."""
    LAUNCHER = os.path.join(os.path.dirname(__file__), "..", "..", "src", "launcher", "tolvar")

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvar-launcher-")
        self.addCleanup(self.tmp.cleanup)
        self.app = os.path.join(self.tmp.name, "app")
        os.makedirs(os.path.join(self.app, "service"))
        with open(os.path.join(self.app, "service", "main.mjs"), "w") as f:
            f.write("// the local service\n")
        self.started = os.path.join(self.tmp.name, "started")
        self.node_ran = os.path.join(self.tmp.name, "node-ran")
        self.bin = os.path.join(self.tmp.name, "bin")
        os.mkdir(self.bin)
        for path, script in ((os.path.join(self.app, "tolvar"), f"#!/bin/sh\necho started >> '{self.started}'\n"),
                             (os.path.join(self.bin, "node"), f'#!/bin/sh\necho "$*" >> \'{self.node_ran}\'\n')):
            with open(path, "w") as f:
                f.write(script)
            os.chmod(path, 0o755)
        self.data = os.path.join(self.tmp.name, "data")

    def launch(self, record, port=None, check=False):
        if record is not None:
            with open(os.path.join(self.app, "client-api"), "w") as f:
                f.write(record)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("TOLVAR_", "XDG_"))}
        env.update(HOME=self.tmp.name, XDG_DATA_HOME=self.data, PATH=f"{self.bin}:{os.environ['PATH']}")
        if port is not None:
            env["TOLVAR_SERVICE_PORT"] = port
        done = subprocess.run(["bash", self.LAUNCHER, "--app-dir", self.app] + (["--check"] if check else []),
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        ran = None
        if os.path.exists(self.node_ran):
            with open(self.node_ran) as f:
                ran = f.read()
        return done.returncode, done.stdout + done.stderr, os.path.exists(self.started), ran

    def test_it_starts_only_what_the_page_can_work_with(self):
        built, other = str(free_port()), str(free_port())
        local = f"# comment\napi=http://127.0.0.1:{built}/api\nlocal-port={built}\n"
        shared = "api=https://tolvar.example.org/api\nlocal-port=\n"
        on_this_machine_over_https = "api=https://127.0.0.1:8443/api\nlocal-port=\n"
        data = os.path.join(self.data, "tolvar", "tolvar.db")
        # record, TOLVAR_SERVICE_PORT, --check: status, what it says, whether
        # the window started, what node was asked to run (None: node never ran)
        cases = [
            # A shared service: the window alone, without a local service or
            # data, and the launcher says which service the window uses.
            (shared, None, False, 0, "Tolvar uses the service at https://tolvar.example.org/api.\n", True, None),
            (on_this_machine_over_https, None, False, 0, "Tolvar uses the service at https://127.0.0.1:8443/api.\n",
             True, None),
            (shared, other, False, 4, f"calls the service at https://tolvar.example.org/api, not a local service, "
                                      f"so TOLVAR_SERVICE_PORT ({other}) has nothing to start", False, None),
            # The local service: node runs it on the built port with the data
            # file (this stand-in ends at once, so no window opens).
            (local, None, False, 1, "The local service stopped before it was ready", False,
             f"{self.app}/service/main.mjs --port {built} --data {data}\n"),
            # The page's own origin (a client built without an API base) reaches nothing.
            ("api=/api\nlocal-port=\n", None, False, 4, "built for the API at /api, which is neither", False, None),
            ("api=http://192.168.1.20:8787/api\nlocal-port=\n", None, False, 4, "which is neither", False, None),
            # No record, or one the build did not write.
            (None, None, False, 1, "does not say which service its web client calls", False, None),
            ("", other, False, 1, "does not say which service its web client calls", False, None),
            (f"api=http://127.0.0.1:{built}/api\nlocal-port=x{built}\n", None, False, 1, "client-api is missing", False,
             None),
            # Asked beforehand: the other port is refused as the start would refuse it; the built one is fine.
            (local, other, True, 4, f"built for the local service on port {built}, not {other}", False, None),
            (local, "0" + built, True, 0, "", False, None),
            (local, None, True, 0, "", False, None),
            (shared, None, True, 0, "", False, None),
            # Before the first build there is no client to ask.
            (None, other, True, 0, "", False, None),
        ]
        for record, port, check, status, says, started, node in cases:
            with self.subTest(record=record, port=port, check=check):
                for made in (self.started, self.node_ran):
                    if os.path.exists(made):
                        os.unlink(made)
                shutil.rmtree(self.data, ignore_errors=True)
                if record is None and os.path.exists(os.path.join(self.app, "client-api")):
                    os.unlink(os.path.join(self.app, "client-api"))
                code, said, ran, node_ran = self.launch(record, port, check)
                self.assertEqual(code, status, said)
                self.assertIn(says, said)
                if says.endswith("\n") or not says:
                    self.assertEqual(said, says)
                self.assertEqual(ran, started, said)
                self.assertEqual(node_ran, node, said)
                # Only a start of the local service makes the data folder.
                self.assertEqual(os.path.exists(self.data), node is not None, "the data folder")


if __name__ == "__main__":
    unittest.main(verbosity=2)
