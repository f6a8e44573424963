"""The Debian package as `cpack -G DEB` makes it from the build: its name,
its control fields (the run-time packages it needs) and its file list (all
under /usr, nothing in a user's home, no maintainer scripts, so removing it
leaves the user's data alone). Installing it system-wide is left to a
release check."""
import os
import re
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TOLVAR_BUILD_DIR", "")
APP_ID = "com.moxalabs.tolvarai.desktop"


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], capture_output=True, text=True, check=True).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD:
            raise unittest.SkipTest("TOLVAR_BUILD_DIR is not set")
        cls.tmp = tempfile.TemporaryDirectory(prefix="tolvar-deb-", ignore_cleanup_errors=True)
        made = subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp.name, "--config",
                               os.path.join(BUILD, "CPackConfig.cmake")], capture_output=True, text=True)
        if made.returncode != 0:
            raise AssertionError(made.stdout + made.stderr)
        cls.debs = [f for f in os.listdir(cls.tmp.name) if f.endswith(".deb")]
        cls.deb = os.path.join(cls.tmp.name, "tolvar_0.1.0_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_control_fields(self):
        self.assertEqual(self.debs, ["tolvar_0.1.0_amd64.deb"])
        fields = {}
        for line in dpkg_deb("-f", self.deb).splitlines():
            if not line.startswith(" ") and ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]), ("tolvar", "0.1.0", "amd64"))
        self.assertTrue(fields["Maintainer"] and fields["Description"])
        depends = {re.sub(r"\s*\(.*", "", d.strip()) for d in fields["Depends"].split(",")}
        # The README's run-time packages (the libraries found from what the
        # program links, the rest named) and Node.js for the local service.
        for needed in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libbrotli1", "gstreamer1.0-plugins-base",
                       "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "fonts-noto-color-emoji",
                       "hunspell-en-us", "nodejs"):
            self.assertIn(needed, depends, fields["Depends"])
        # The SQLite binding is built for one major version of Node.js.
        node_major = subprocess.run(["node", "-p", "process.versions.node.split('.')[0]"], capture_output=True,
                                    text=True, check=True).stdout.strip()
        self.assertIn(f"nodejs (>= {node_major}~)", fields["Depends"])
        self.assertIn(f"nodejs (<< {int(node_major) + 1}~)", fields["Depends"])

    def test_files(self):
        listing = dpkg_deb("-c", self.deb).splitlines()
        paths = {line.split(None, 5)[5].split(" -> ")[0] for line in listing}
        for path in ("./usr/bin/tolvar", "./usr/lib/tolvar/tolvar", "./usr/lib/tolvar/web-extensions/libfw-bridge.so",
                     "./usr/lib/tolvar/service/main.mjs", "./usr/lib/tolvar/service/scan-worker.mjs",
                     "./usr/lib/tolvar/client-api",
                     f"./usr/share/applications/{APP_ID}.desktop", f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"./usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
                     f"./usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
                     f"./usr/share/icons/hicolor/256x256/apps/{APP_ID}.png"):
            self.assertIn(path, paths)
        binding = [p for p in paths if p.endswith("/better_sqlite3.node")]
        self.assertEqual(binding, ["./usr/lib/tolvar/service/node_modules/better-sqlite3/build/Release/better_sqlite3.node"])
        self.assertEqual([p for p in paths if not p.startswith("./usr/") and p != "./"], [])
        # The launcher and the program can be run; nothing else is made so on the way.
        modes = {line.split(None, 5)[5]: line.split()[0] for line in listing}
        self.assertEqual(modes["./usr/bin/tolvar"][3], "x")
        self.assertEqual(modes["./usr/lib/tolvar/tolvar"][3], "x")
        entry = subprocess.run(f"dpkg-deb --fsys-tarfile '{self.deb}' | tar -xOf - ./usr/share/applications/{APP_ID}.desktop",
                               shell=True, capture_output=True, text=True, check=True).stdout
        self.assertIn("\nExec=/usr/bin/tolvar\n", entry)
        # Only the control file and checksums: no scripts run on installing or removing.
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", self.deb, control], check=True)
            self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
