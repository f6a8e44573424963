"""The Debian package as `cpack -G DEB` makes it from the build
(tests/packaging/make_deb.py, into $TOLVAR_TEST_PACKAGE): its name, its
control fields (the run-time packages it needs, the Node.js its SQLite
binding is built for), its file list (all under /usr but the shared service's
settings in /etc, nothing in a user's home, no maintainer scripts, so removing
it leaves the user's data alone and installing it starts no server; the
local service's npm packages bundled, but the few it loads by path, with only
what they load), the shared service's unit and settings file, its copyright
file, and lintian's verdict on it. Installing it on Debian 12 is
test_debian12.py's."""
import gzip
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TOLVAR_BUILD_DIR", "")
PACKAGE = os.environ.get("TOLVAR_TEST_PACKAGE", "")
APP_ID = "com.moxalabs.tolvarai.desktop"
SERVICE = "./usr/lib/tolvar/service/"
UNIT = "./usr/lib/systemd/system/tolvar-service.service"
SETTINGS = "./etc/tolvar/service.env"
# What the shared service reads from its settings file, each named there.
SETTING_NAMES = {"TOLVAR_DATABASE_URL", "TOLVAR_PUBLIC_URL", "TOLVAR_LISTEN", "TOLVAR_TLS_CERT", "TOLVAR_TLS_KEY",
                 "TOLVAR_TRUST_PROXY", "TOLVAR_SMTP_URL", "TOLVAR_MAIL_FROM", "TOLVAR_ASSISTANT_URL",
                 "TOLVAR_ASSISTANT_MODEL", "TOLVAR_ASSISTANT_KEY", "TOLVAR_FIREBASE_PROJECT_ID"}
# Far below the thousands of files the service's node_modules held installed as npm left it.
MOST_FILES = 200


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], capture_output=True, text=True, check=True).stdout


ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def debian_version():
    policy = subprocess.run(["apt-cache", "policy", "libnode-dev"], capture_output=True, text=True, check=True).stdout
    return re.search(r"Candidate: (\S+)", policy).group(1)


def debian_node():
    """The major version of the Node.js this Debian release ships (libnode-dev's)."""
    return debian_version().split(".")[0]


def debian_abi():
    """Its module ABI, from its headers as the build unpacked them (scripts/debian-node.sh)."""
    with open(os.path.join(ROOT, ".cache", "debian-node", debian_version(), "usr", "include", "node",
                           "node_version.h")) as f:
        return re.search(r"#define NODE_MODULE_VERSION (\d+)", f.read()).group(1)


def build_node():
    out = subprocess.run(["node", "-p", "process.versions.node.split('.')[0] + ' ' + process.versions.modules"],
                         capture_output=True, text=True, check=True).stdout.split()
    return out[0], out[1]


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD or not PACKAGE:
            raise unittest.SkipTest("TOLVAR_BUILD_DIR or TOLVAR_TEST_PACKAGE is not set")
        cls.debs = [f for f in os.listdir(PACKAGE) if f.endswith(".deb")]
        cls.deb = os.path.join(PACKAGE, "tolvar_0.1.0_amd64.deb")
        cls.listing = dpkg_deb("-c", cls.deb).splitlines()
        cls.paths = {line.split(None, 5)[5].split(" -> ")[0] for line in cls.listing}
        cls.files = {line.split(None, 5)[5] for line in cls.listing if line.startswith("-")}

    def read(self, path):
        return subprocess.run(f"dpkg-deb --fsys-tarfile '{self.deb}' | tar -xOf - '{path}'", shell=True,
                              capture_output=True, check=True).stdout

    def test_control_fields(self):
        self.assertEqual(self.debs, ["tolvar_0.1.0_amd64.deb"])
        fields = {}
        for line in dpkg_deb("-f", self.deb).splitlines():
            if not line.startswith(" ") and ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]), ("tolvar", "0.1.0", "amd64"))
        self.assertTrue(fields["Maintainer"] and fields["Description"])
        relations = [d.strip() for d in fields["Depends"].split(",")]
        depends = {re.sub(r"\s*\(.*", "", alt.strip()) for d in relations for alt in d.split("|")}
        # The README's run-time packages (the libraries found from what the
        # program links, the rest named) and Node.js for the local service.
        for needed in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libbrotli1", "gstreamer1.0-plugins-base",
                       "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "fonts-noto-color-emoji",
                       "hunspell-en-us", "nodejs"):
            self.assertIn(needed, depends, fields["Depends"])
        # The SQLite binding is built for the nodejs of this Debian release's
        # archive and for the Node.js that built it: one of those two majors.
        target = debian_node()
        built = build_node()[0]
        node = [r for r in relations if r.startswith("nodejs")]
        if target == built:
            self.assertEqual(node, [f"nodejs (>= {target}~)", f"nodejs (<< {int(target) + 1}~)"])
        else:
            low, high = sorted((int(target), int(built)))
            self.assertEqual(node, [f"nodejs (>= {low}~)", f"nodejs (<< {low + 1}~) | nodejs (>= {high}~)",
                                    f"nodejs (<< {high + 1}~)"])

    def test_files(self):
        for path in ("./usr/bin/tolvar", "./usr/lib/tolvar/tolvar", "./usr/lib/tolvar/web-extensions/libfw-bridge.so",
                     SERVICE + "main.mjs", SERVICE + "scan-worker.mjs", "./usr/lib/tolvar/client-api",
                     f"./usr/share/applications/{APP_ID}.desktop", f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"./usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
                     f"./usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
                     f"./usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
                     "./usr/share/doc/tolvar/copyright", "./usr/share/doc/tolvar/changelog.gz",
                     "./usr/share/doc/tolvar/operating.md", "./usr/share/man/man1/tolvar.1.gz",
                     "./usr/share/lintian/overrides/tolvar", UNIT, SETTINGS):
            self.assertIn(path, self.paths)
        # All under /usr but the shared service's settings.
        self.assertEqual(sorted(p for p in self.paths if not p.startswith("./usr/") and p != "./"),
                         ["./etc/", "./etc/tolvar/", SETTINGS])
        # The launcher and the program can be run; nothing else is made so on the way.
        modes = {line.split(None, 5)[5]: line.split()[0] for line in self.listing}
        owners = {line.split(None, 5)[5]: line.split()[1] for line in self.listing}
        self.assertEqual(modes["./usr/bin/tolvar"][3], "x")
        self.assertEqual(modes["./usr/lib/tolvar/tolvar"][3], "x")
        self.assertIn("\nExec=/usr/bin/tolvar\n", self.read(f"./usr/share/applications/{APP_ID}.desktop").decode())
        # The settings hold passwords: root's, and its group's to read; the unit anyone's to read.
        self.assertEqual((modes[SETTINGS], owners[SETTINGS]), ("-rw-r-----", "root/root"))
        self.assertEqual((modes[UNIT], owners[UNIT]), ("-rw-r--r--", "root/root"))
        # The control file, checksums and the settings marked as the
        # administrator's: no scripts run on installing or removing, so
        # nothing enables or starts the shared service.
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", self.deb, control], check=True)
            self.assertEqual(sorted(os.listdir(control)), ["conffiles", "control", "md5sums"])
            with open(os.path.join(control, "conffiles")) as f:
                self.assertEqual(f.read(), "/etc/tolvar/service.env\n")

    def unit(self):
        """The unit's [section] -> {key: [values]}, as systemd reads its lines."""
        sections, section = {}, None
        for line in self.read(UNIT).decode().splitlines():
            line = line.strip()
            if not line or line.startswith(("#", ";")):
                continue
            if line.startswith("["):
                section = sections.setdefault(line.strip("[]"), {})
                continue
            key, value = line.split("=", 1)
            section.setdefault(key, []).append(value)
        return sections

    def test_the_shared_service_unit(self):
        unit = self.unit()
        service = unit["Service"]
        # The packaged service on Debian's node, its settings from the one file.
        self.assertEqual(service["ExecStart"], ["/usr/bin/node /usr/lib/tolvar/service/main.mjs"])
        self.assertIn("./usr/lib/tolvar/service/main.mjs", self.files)
        self.assertEqual(service["EnvironmentFile"], ["/etc/tolvar/service.env"])
        for key, value in (("DynamicUser", "yes"), ("ProtectSystem", "strict"), ("ProtectHome", "yes"),
                           ("PrivateTmp", "yes"), ("NoNewPrivileges", "yes"), ("Restart", "on-failure")):
            self.assertEqual(service.get(key), [value], key)
        self.assertNotIn("StateDirectory", service)
        self.assertEqual(unit["Install"]["WantedBy"], ["multi-user.target"])
        # systemd's own reading of it, where systemd is installed (its manual
        # page is the package's, not this machine's).
        if shutil.which("systemd-analyze"):
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "tolvar-service.service")
                with open(path, "wb") as f:
                    f.write(self.read(UNIT))
                checked = subprocess.run(["systemd-analyze", "verify", "--man=no", path], capture_output=True, text=True)
                self.assertEqual((checked.returncode, checked.stderr.strip()), (0, ""), checked.stdout)

    def test_the_shared_service_settings(self):
        text = self.read(SETTINGS).decode()
        named = set(re.findall(r"^#?(TOLVAR_[A-Z_]+)=", text, re.M))
        self.assertEqual(named, SETTING_NAMES)
        # Every line is a comment or NAME=value; the two it cannot run without are there, empty.
        active = dict(line.split("=", 1) for line in text.splitlines() if line and not line.startswith("#"))
        self.assertTrue(all(re.fullmatch(r"TOLVAR_[A-Z_]+", name) for name in active), active)
        self.assertEqual((active["TOLVAR_DATABASE_URL"], active["TOLVAR_PUBLIC_URL"]), ("", ""))

    def test_the_unit_refuses_to_start_without_a_database_or_a_public_address(self):
        """Its checks before the start, run by the shell as systemd runs them
        ($$ is systemd's $), with the settings file as shipped and filled in."""
        checks = [shlex.split(value.replace("$$", "$")) for value in self.unit()["Service"]["ExecStartPre"]]
        shipped = {"PATH": "/usr/bin:/bin"}
        database = {"TOLVAR_DATABASE_URL": "postgres://tolvar:secret@127.0.0.1:5432/tolvar"}
        public = {"TOLVAR_PUBLIC_URL": "https://tolvar.example.org"}
        # the settings given: the status of the first check that fails (0: it starts), what it says
        cases = [
            ({}, 2, "TOLVAR_DATABASE_URL is not set in /etc/tolvar/service.env"),
            ({**public}, 2, "TOLVAR_DATABASE_URL is not set"),
            ({**database}, 2, "TOLVAR_PUBLIC_URL is not set in /etc/tolvar/service.env"),
            ({**database, **public}, 0, ""),
        ]
        for given, status, says in cases:
            with self.subTest(given=sorted(given)):
                code, said = 0, ""
                for check in checks:
                    done = subprocess.run(check, env={**shipped, **given}, capture_output=True, text=True)
                    code, said = done.returncode, done.stdout + done.stderr
                    if code:
                        break
                self.assertEqual(code, status, said)
                self.assertIn(says, said)
                # Never the database's password.
                self.assertNotIn("secret", said)

    def test_the_service_holds_only_what_it_loads(self):
        self.assertLess(len(self.files), MOST_FILES)
        service = sorted(p for p in self.files if p.startswith(SERVICE))
        # Its modules bundle every npm package but the SQLite binding and the
        # worker pool (which load files of their own by path).
        imported = set()
        for module in ("main.mjs", "scan-worker.mjs"):
            code = self.read(SERVICE + module).decode()
            imported |= {n for n in re.findall(r'^import .*?"([^".][^"]*)";$', code, re.M) if not n.startswith("node:")}
        self.assertEqual(imported, {"better-sqlite3", "piscina"})
        packages = {re.match(r"\./usr/lib/tolvar/service/node_modules/((?:@[^/]+/)?[^/]+)/", p).group(1)
                    for p in service if "/node_modules/" in p}
        # Those two and what their code loads (the bindings package finds the binding).
        self.assertEqual(packages, {"better-sqlite3", "piscina", "bindings", "file-uri-to-path"})
        # Nothing only the native build, the docs or the type checker used.
        left = [p for p in service if re.search(r"\.(d\.[mc]?ts|ts|map|md|c|cc|cpp|h|hpp|gyp|gypi|o|a|mk|py|sh)$|"
                                                 r"/(src|deps|test|tests|docs|build|\.bin)/|/LICENSE|Makefile", p)]
        self.assertEqual(left, [])
        # The binding for each Node.js the package depends on, where the bindings package looks for it.
        bindings = sorted(p for p in service if p.endswith(".node"))
        abis = {debian_abi(), build_node()[1]}
        self.assertEqual(bindings, sorted(f"{SERVICE}node_modules/better-sqlite3/lib/binding/node-v{abi}-linux-x64/"
                                          "better_sqlite3.node" for abi in abis))

    def test_copyright_names_each_npm_package_and_its_licence(self):
        text = self.read("./usr/share/doc/tolvar/copyright").decode()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", p, re.M)) for p in text.split("\n\n")]
        own = paragraphs[1]
        self.assertEqual((own["Files"], own["Copyright"], own["License"]), ("*", "Tolvar AI", "proprietary"))
        self.assertIn("All rights reserved.", text)
        with open(os.path.join(BUILD, "src", "tolvar_service-bundle", "bundled-packages.json")) as f:
            bundled = json.load(f)
        # Those the build found bundled, and those installed beside the modules.
        self.assertGreater(len(bundled), 0)
        named = {p["Comment"].rsplit(" ", 2)[-2]: p for p in paragraphs if p.get("Comment", "").count("npm package")}
        for package in bundled:
            self.assertIn(package["name"], named)
            self.assertEqual(named[package["name"]]["License"], package["license"])
        for package in ("better-sqlite3", "piscina", "bindings", "file-uri-to-path"):
            self.assertEqual(named[package]["Files"], f"usr/lib/tolvar/service/node_modules/{package}/*")
        for paragraph in paragraphs[1:]:
            self.assertTrue(paragraph.get("Files") and paragraph.get("Copyright") and paragraph.get("License"), paragraph)
        # Debian's tools read the changelog.
        changelog = gzip.decompress(self.read("./usr/share/doc/tolvar/changelog.gz")).decode()
        self.assertTrue(changelog.startswith("tolvar (0.1.0) "), changelog)

    def test_lintian_finds_no_error_or_warning(self):
        # What it would warn of by design is overridden, each with its reason.
        checked = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", self.deb],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^[EW]: ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
