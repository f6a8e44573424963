"""The Debian package on the Debian release it is made for, with only that
release's own Node.js: a root of it (mmdebstrap from Debian's mirrors, with
Debian's nodejs and nothing from elsewhere; made once and kept in
.cache/debian-root-<release>/), where apt resolves every dependency of the
package from the release's archive, and the package's local service, run by
that nodejs, starts, keeps what it is given in SQLite and scans a note in its
worker threads. Installed there with dpkg (its desktop libraries aside), the
package leaves the shared service's unit neither enabled nor started, keeps
its settings file as the administrator's, and a purge removes it.

It makes and enters the root as root (chroot); without root, without
mmdebstrap, or when the first download finds no network, it skips and says
why. Installing the package's hundreds of desktop libraries into the root is
left out: apt shows they resolve, and the service is what depends on the
Node.js."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = os.environ.get("TOLVAR_TEST_PACKAGE", "")
MIRRORS = ["deb http://deb.debian.org/debian {0} main", "deb http://deb.debian.org/debian {0}-updates main",
           "deb http://deb.debian.org/debian-security {0}-security main"]
OFFLINE = re.compile(r"Temporary failure resolving|Could not resolve|Failed to fetch|Network is unreachable|"
                     r"Connection refused|Unable to connect", re.I)


def os_release():
    with open("/etc/os-release") as f:
        return dict(re.findall(r'^([A-Z_]+)="?([^"\n]*)"?$', f.read(), re.M))


def in_root(root, *command, **kwargs):
    """COMMAND run in the root with a bare environment, as a user's shell there would."""
    return subprocess.run(["chroot", root, "env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
                           "LC_ALL=C.UTF-8", *command], capture_output=True, text=True, **kwargs)


def mounts_under(folder):
    """The mount points at or below FOLDER in this process's view."""
    folder = os.path.realpath(folder)
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4].replace("\\040", " ") for line in f]
    return [p for p in points if p == folder or p.startswith(folder + "/")]


def make_root(release, root):
    """The release's minimal root with its nodejs, made beside ROOT and moved there when complete.

    mmdebstrap mounts the system's /proc, /sys and /dev into the root while it
    works. It runs in a mount namespace of its own, so that a run cut short
    (a timeout, a kill) leaves nothing mounted there: removing the folder
    afterwards would go into those file systems."""
    partial = f"{root}.partial"
    if mounts_under(partial):
        raise AssertionError(f"{partial} has file systems mounted in it ({', '.join(mounts_under(partial))}): "
                             "unmount them before it is made again")
    shutil.rmtree(partial, ignore_errors=True)
    made = subprocess.run(["unshare", "--mount", "--propagation", "private",
                           "mmdebstrap", "--variant=apt", "--include=nodejs", "--skip=cleanup/apt/lists", release,
                           partial, *[m.format(release) for m in MIRRORS]], capture_output=True, text=True)
    if made.returncode != 0:
        shutil.rmtree(partial, ignore_errors=True)
        if OFFLINE.search(made.stdout + made.stderr):
            raise unittest.SkipTest(f"Debian's mirrors cannot be reached to make the {release} root (no network)")
        raise AssertionError(f"mmdebstrap failed:\n{made.stdout}{made.stderr}")
    os.rename(partial, root)


@unittest.skipUnless(os.geteuid() == 0, "mounting needs root")
class MakingTheRoot(unittest.TestCase):
    def test_a_run_cut_short_leaves_nothing_mounted_in_the_root(self):
        # An mmdebstrap that has mounted a file system in the root when it is killed.
        with tempfile.TemporaryDirectory(prefix="tolvar-root-") as folder:
            bin_dir = os.path.join(folder, "bin")
            os.makedirs(bin_dir)
            with open(os.path.join(bin_dir, "mmdebstrap"), "w") as f:
                f.write('#!/bin/sh\nfor a; do case $a in *.partial) target=$a;; esac; done\n'
                        'mkdir -p "$target/proc" && mount -t tmpfs none "$target/proc" && kill -9 $$\n')
            os.chmod(os.path.join(bin_dir, "mmdebstrap"), 0o755)
            root = os.path.join(folder, "debian-root")
            path = os.environ["PATH"]
            os.environ["PATH"] = f"{bin_dir}:{path}"
            try:
                with self.assertRaisesRegex(AssertionError, "mmdebstrap failed"):
                    make_root("bookworm", root)
            finally:
                os.environ["PATH"] = path
                left = mounts_under(folder)
                for point in reversed(left):
                    subprocess.run(["umount", "-l", point])
            self.assertEqual(left, [])
            self.assertFalse(os.path.isdir(root))


class OnDebian(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PACKAGE:
            raise unittest.SkipTest("TOLVAR_TEST_PACKAGE is not set")
        release = os_release()
        if release.get("ID") != "debian" or not release.get("VERSION_CODENAME"):
            raise unittest.SkipTest("this machine is not Debian: the package is made for the Debian it is built on")
        if os.geteuid() != 0:
            raise unittest.SkipTest("making and entering a Debian root (mmdebstrap, chroot) needs root")
        cls.release = release["VERSION_CODENAME"]
        cls.root = os.path.join(ROOT, ".cache", f"debian-root-{cls.release}")
        if not os.path.isdir(cls.root):
            if not shutil.which("mmdebstrap"):
                raise unittest.SkipTest("mmdebstrap is not installed (scripts/deps.sh installs it)")
            make_root(cls.release, cls.root)
        cls.deb = os.path.join(PACKAGE, "tolvar_0.1.0_amd64.deb")
        cls.work = tempfile.mkdtemp(prefix="tolvar-", dir=os.path.join(cls.root, "tmp"))
        cls.inside = "/tmp/" + os.path.basename(cls.work)
        shutil.copy(cls.deb, cls.work)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "work", None):
            shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_root_has_only_debians_nodejs(self):
        version = in_root(self.root, "dpkg-query", "-W", "-f", "${Version} ${Maintainer}", "nodejs")
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertIn("Debian", version.stdout)
        self.assertNotIn("nodesource", version.stdout)
        policy = in_root(self.root, "apt-cache", "policy", "nodejs").stdout
        self.assertNotIn("nodesource", policy)

    def test_apt_resolves_every_dependency_from_the_release(self):
        simulated = in_root(self.root, "apt-get", "install", "--simulate", "-q", "--no-install-recommends",
                            f"{self.inside}/tolvar_0.1.0_amd64.deb")
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
        self.assertRegex(simulated.stdout, r"(?m)^Inst tolvar ")
        # The release's nodejs, already there, is the one it takes.
        self.assertNotRegex(simulated.stdout, r"(?m)^(Inst|Remv) nodejs ")

    def test_installing_enables_and_starts_no_shared_service(self):
        # Without the desktop libraries it depends on (apt resolves them
        # above): dpkg puts the files in place and runs what the package
        # gives it to run on installing, which is nothing.
        def purge():
            return in_root(self.root, "dpkg", "--purge", "tolvar")
        purge()
        self.addCleanup(purge)
        installed = in_root(self.root, "dpkg", "--force-depends", "-i", f"{self.inside}/tolvar_0.1.0_amd64.deb")
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        unit = os.path.join(self.root, "usr/lib/systemd/system/tolvar-service.service")
        self.assertTrue(os.path.isfile(unit))
        # The program the unit starts is the release's own node.
        with open(unit) as f:
            program = re.search(r"^ExecStart=(\S+)", f.read(), re.M).group(1)
        self.assertEqual(in_root(self.root, "test", "-x", program).returncode, 0, program)
        # Nothing enabled: no link to the unit anywhere under /etc/systemd.
        links = []
        for folder, _dirs, files in os.walk(os.path.join(self.root, "etc", "systemd")):
            links += [os.path.join(folder, n) for n in files if "tolvar" in n]
        self.assertEqual(links, [])
        # The settings: root's, readable by its group, and the administrator's.
        settings = os.stat(os.path.join(self.root, "etc", "tolvar", "service.env"))
        self.assertEqual((settings.st_mode & 0o777, settings.st_uid, settings.st_gid), (0o640, 0, 0))
        conffiles = in_root(self.root, "dpkg-query", "-W", "-f", "${Conffiles}", "tolvar").stdout
        self.assertRegex(conffiles, r"(?m)^ /etc/tolvar/service\.env [0-9a-f]{32}$")
        # Removing keeps them; purging removes them.
        removed = in_root(self.root, "dpkg", "--remove", "tolvar")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "etc", "tolvar", "service.env")))
        self.assertFalse(os.path.exists(unit))
        purged = purge()
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "etc", "tolvar")))

    def test_the_service_runs_on_the_releases_nodejs(self):
        files = os.path.join(self.work, "files")
        subprocess.run(["dpkg-deb", "-x", self.deb, files], check=True)
        main = f"{self.inside}/files/usr/lib/tolvar/service/main.mjs"
        data = f"{self.inside}/data/tolvar.db"
        os.makedirs(os.path.join(self.work, "data"), mode=0o700)
        service = subprocess.Popen(["chroot", self.root, "env", "-i", "PATH=/usr/bin:/bin", f"HOME={self.inside}",
                                    "node", main, "--port", "0", "--data", data],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        said, errors = [], []
        threading.Thread(target=lambda: errors.extend(service.stderr), daemon=True).start()
        ready = threading.Event()

        def read_output():
            for line in service.stdout:
                said.append(line)
                if "local service: API " in line:
                    ready.set()
        threading.Thread(target=read_output, daemon=True).start()
        try:
            deadline = time.monotonic() + 60
            while not ready.wait(0.1):
                self.assertIsNone(service.poll(), "".join(said + errors))
                self.assertLess(time.monotonic(), deadline, "the service did not start within a minute")
            api = re.search(r"API (http://127\.0\.0\.1:\d+/api)", "".join(said)).group(1)
            opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

            def call(method, path, body=None, token=None):
                request = urllib.request.Request(api + path, method=method, data=json.dumps(body or {}).encode(),
                                                 headers={"Content-Type": "application/json"})
                if token:
                    request.add_header("Authorization", f"Bearer {token}")
                with opener.open(request, timeout=30) as reply:
                    return json.load(reply)

            account = {"email": "ann@example.com", "password": "password1", "username": "ann", "first_name": "Ann",
                       "last_name": "Lee", "timezone": "UTC"}
            self.assertEqual(call("POST", "/auth/register", account)["status"], True)
            token = call("POST", "/auth/login", {"email": account["email"], "password": account["password"]})[
                "data"]["accessToken"]
            note = call("POST", "/notes", {"title": "Plan", "body": "Call the plumber tomorrow.\nBuy milk and eggs."},
                        token)["data"]
            found = call("POST", f"/notes/{note['id']}/scan", {}, token)["data"]
            self.assertEqual([s["text"] for s in found["suggestions"]], ["Call the plumber", "Buy milk and eggs"])
            # The scan ran in the worker threads, not on the service's own thread as a fallback.
            self.assertNotRegex("".join(errors), r"worker pool failed|own thread")
        finally:
            service.terminate()
            service.wait(timeout=30)
        self.assertTrue(os.path.isfile(os.path.join(self.work, "data", "tolvar.db")))


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # All skipped: CTest reports the test as skipped (SKIP_RETURN_CODE), with the reason above.
    sys.exit(77 if result.skipped and len(result.skipped) >= result.testsRun else 0)
