"""The start command, scripts/run.sh, as a user runs it: two starts a moment
apart, with the same data and port, must not both open a window. Each start
waits for its own service; the one whose service is refused says why and
stops before opening a window.

A start that finds Tolvar already running, or the port held by another
program, says so and stops before building anything.

The command runs from a copy of the project's tree whose build step only
notes that it ran and records the client as built for the API it is given,
as the real build does: the program, the web client and the local service
are the ones already built."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import PROGRAM, free_port, request_close, wait_for, windows

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
TITLE = "Tolvar AI"


def main_windows():
    return [w[0] for w in windows() if w[1] == TITLE and w[3] > 1]


def processes_with(text):
    """Pids of the processes whose command line holds `text`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if text.encode() in f.read():
                    found.append(int(entry))
        except OSError:
            continue
    return found


class TwoStarts(unittest.TestCase):
    def setUp(self):
        if not PROGRAM:
            self.skipTest("TOLVAR_PROGRAM is not set")
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvar-run-", ignore_cleanup_errors=True)
        tree = os.path.join(self.tmp.name, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        os.makedirs(os.path.join(tree, "src", "launcher"))
        os.makedirs(os.path.join(tree, "build", "src"))
        os.makedirs(os.path.join(tree, "web"))
        shutil.copy(os.path.join(ROOT, "scripts", "run.sh"), os.path.join(tree, "scripts", "run.sh"))
        shutil.copy(os.path.join(ROOT, "src", "launcher", "tolvar"), os.path.join(tree, "src", "launcher", "tolvar"))
        shutil.copy(os.path.join(ROOT, "web", "service-port.json"), os.path.join(tree, "web", "service-port.json"))
        self.builds = os.path.join(self.tmp.name, "builds")
        with open(os.path.join(tree, "scripts", "build.sh"), "w") as f:
            f.write(f"#!/bin/sh\necho built >> '{self.builds}'\n"
                    # Each start here gives the port and its API base.
                    'printf "api=%s\\nlocal-port=%s\\n" "$TOLVAR_API_BASE_URL" "$TOLVAR_SERVICE_PORT" > build/src/client-api\n')
        os.chmod(os.path.join(tree, "scripts", "build.sh"), 0o755)
        # The built program with the local service beside it.
        built = os.path.dirname(os.path.abspath(PROGRAM))
        for name in os.listdir(built):
            if name != "client-api":
                os.symlink(os.path.join(built, name), os.path.join(tree, "build", "src", name))
        self.run_sh = os.path.join(tree, "scripts", "run.sh")
        self.data = os.path.join(self.tmp.name, "data")
        port = free_port()
        self.env = dict(os.environ, NO_AT_BRIDGE="1", XDG_DATA_HOME=self.data,
                        XDG_CACHE_HOME=os.path.join(self.tmp.name, "cache"), TOLVAR_SERVICE_PORT=str(port),
                        TOLVAR_API_BASE_URL=f"http://127.0.0.1:{port}/api")
        self.env.pop("FW_WEBVIEW_AUTOMATION", None)
        self.starts = []

    def tearDown(self):
        for proc, out in self.starts:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(20)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
            out.close()
        # A service left behind by a start that was killed.
        for pid in processes_with(self.data):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.tmp.cleanup()

    def start(self, env=None):
        out = tempfile.NamedTemporaryFile(prefix="tolvar-run-out-", suffix=".log", dir=self.tmp.name)
        proc = subprocess.Popen(["bash", self.run_sh], env=env or self.env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        self.starts.append((proc, out))
        return proc

    def output(self, index):
        with open(self.starts[index][1].name, errors="replace") as f:
            return f.read()

    def test_a_second_start_half_a_second_later_opens_no_window(self):
        first = self.start()
        time.sleep(0.5)
        second = self.start()
        seen = set()

        def settled():
            seen.update(main_windows())
            ended = [p for p in (first, second) if p.poll() is not None]
            return (ended and seen) or len(seen) > 1

        wait_for(settled, timeout=180, interval=0.1, what="one start to end and a window to show")
        # The other window, were it to come, comes within seconds of its service.
        deadline = time.monotonic() + 8
        while time.monotonic() < deadline:
            seen.update(main_windows())
            time.sleep(0.1)
        self.assertEqual(len(seen), 1, f"windows {seen}; said: {[self.output(0), self.output(1)]}")
        ended = [i for i, p in enumerate((first, second)) if p.poll() is not None]
        self.assertEqual(len(ended), 1, [self.output(0), self.output(1)])
        loser, winner = ended[0], 1 - ended[0]
        said = self.output(loser)
        self.assertNotEqual(self.starts[loser][0].returncode, 0, said)
        # Why: its service was refused (the data file or the port is the
        # other one's), or the port was already taken when it looked.
        self.assertTrue("in use" in said or "Tolvar is already running" in said, said)
        if "in use" in said:
            self.assertIn("was not opened", said)

        # The window that opened belongs to the start that goes on, and
        # closing it ends that start and its service.
        request_close(next(iter(seen)))
        winning = self.starts[winner][0]
        self.assertEqual(winning.wait(60), 0, self.output(winner))
        wait_for(lambda: not processes_with(self.data), timeout=30, what="the service to stop")

    def builds_run(self):
        try:
            with open(self.builds) as f:
                return len(f.readlines())
        except FileNotFoundError:
            return 0

    def test_a_start_while_tolvar_runs_stops_before_building_on_any_port(self):
        first = self.start()
        wait_for(main_windows, timeout=180, interval=0.1, what="the first start's window")
        built = self.builds_run()
        # The same port, or another one, which would build the client again
        # and then find the data file in use.
        for port in (self.env["TOLVAR_SERVICE_PORT"], str(free_port())):
            with self.subTest(port=port):
                env = dict(self.env, TOLVAR_SERVICE_PORT=port, TOLVAR_API_BASE_URL=f"http://127.0.0.1:{port}/api")
                proc = self.start(env)
                self.assertEqual(proc.wait(60), 1, self.output(-1))
                said = self.output(-1)
                self.assertIn("Tolvar is already running", said)
                self.assertNotIn("TOLVAR_SERVICE_PORT=", said)
                self.assertEqual(self.builds_run(), built, said)
        self.assertEqual(len(main_windows()), 1)
        self.assertIsNone(first.poll())

    def test_a_client_built_before_for_another_port_is_built_again_and_starts(self):
        with open(os.path.join(os.path.dirname(self.run_sh), "..", "build", "src", "client-api"), "w") as f:
            f.write(f"api=http://127.0.0.1:{free_port()}/api\nlocal-port=1\n")
        proc = self.start()
        wait_for(lambda: main_windows() or proc.poll() is not None, timeout=180, interval=0.1,
                 what="the window or the start to end")
        said = self.output(0)
        self.assertIsNone(proc.poll(), said)
        self.assertEqual(self.builds_run(), 1, said)
        self.assertNotIn("web client is built for", said)
        request_close(main_windows()[0])
        self.assertEqual(proc.wait(60), 0, self.output(0))

    def test_a_port_held_by_another_program_stops_before_building(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", int(self.env["TOLVAR_SERVICE_PORT"])))
            holder.listen()
            proc = self.start()
            self.assertNotEqual(proc.wait(60), 0)
        said = self.output(0)
        self.assertIn(f"Port {self.env['TOLVAR_SERVICE_PORT']} on 127.0.0.1 is taken by another program", said)
        # The way out: close it, or build for another port.
        self.assertIn("TOLVAR_SERVICE_PORT=<port> scripts/run.sh", said)
        self.assertEqual(self.builds_run(), 0, said)
        self.assertEqual(main_windows(), [])


class ForASharedService(unittest.TestCase):
    """run.sh with TOLVAR_API_BASE_URL set to a shared service over HTTPS:
    the client built for it needs no local port, so a port held by another
    program (here the tree's default port) does not stop the start. Beside a
    stand-in build and a stand-in program that notes it was started."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvar-run-shared-")
        self.addCleanup(self.tmp.cleanup)
        tree = self.tree = os.path.join(self.tmp.name, "tree")
        for folder in ("scripts", os.path.join("src", "launcher"), os.path.join("build", "src"), "web"):
            os.makedirs(os.path.join(tree, folder))
        shutil.copy(os.path.join(ROOT, "scripts", "run.sh"), os.path.join(tree, "scripts", "run.sh"))
        shutil.copy(os.path.join(ROOT, "src", "launcher", "tolvar"), os.path.join(tree, "src", "launcher", "tolvar"))
        self.started = os.path.join(self.tmp.name, "started")
        # The build records the client as the real one does: a local port only for the local service.
        self.write("scripts/build.sh", "#!/bin/sh\ncase $TOLVAR_API_BASE_URL in\n"
                   "  https://*) port= ;;\n  *) port=${TOLVAR_API_BASE_URL##*:}; port=${port%%/*} ;;\nesac\n"
                   'printf "api=%s\\nlocal-port=%s\\n" "$TOLVAR_API_BASE_URL" "$port" > build/src/client-api\n')
        self.write("build/src/tolvar", f"#!/bin/sh\necho started >> '{self.started}'\n")
        self.holder = socket.socket()
        self.addCleanup(self.holder.close)
        self.holder.bind(("127.0.0.1", 0))
        self.holder.listen()
        self.port = self.holder.getsockname()[1]
        self.write("web/service-port.json", f"{self.port}\n")

    def write(self, relative, text):
        path = os.path.join(self.tree, relative)
        with open(path, "w") as f:
            f.write(text)
        if relative.endswith(("build.sh", "/tolvar")):
            os.chmod(path, 0o755)

    def test_a_port_held_by_another_program_does_not_stop_it(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("TOLVAR_", "XDG_"))}
        data = os.path.join(self.tmp.name, "data")
        env.update(HOME=self.tmp.name, XDG_DATA_HOME=data, TOLVAR_API_BASE_URL="https://tolvar.example.org/api")
        # A client built before for the local service on the held port, and none at all.
        for before in (f"api=http://127.0.0.1:{self.port}/api\nlocal-port={self.port}\n", None):
            with self.subTest(before=before):
                record = os.path.join(self.tree, "build", "src", "client-api")
                if before is None:
                    os.unlink(record)
                else:
                    self.write("build/src/client-api", before)
                if os.path.exists(self.started):
                    os.unlink(self.started)
                done = subprocess.run(["bash", os.path.join(self.tree, "scripts", "run.sh")], env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
                said = done.stdout + done.stderr
                self.assertEqual(done.returncode, 0, said)
                self.assertEqual(said, "Tolvar uses the service at https://tolvar.example.org/api.\n")
                self.assertTrue(os.path.exists(self.started), said)
                self.assertFalse(os.path.exists(data), "the data folder was made")


if __name__ == "__main__":
    unittest.main(verbosity=2)
