"""The local service's SQLite binding in the build tree: the one that
scripts/npm-ci.sh compiled into web/node_modules when that is for the same
package (version and tarball) and the same Node.js, not a second
compilation; and, either way, a binding this Node.js loads."""
import json
import os
import re
import subprocess
import unittest

SOURCE = os.environ.get("TOLVAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TOLVAR_BUILD_DIR", os.path.join(SOURCE, "build"))
PACKAGE = "node_modules/better-sqlite3"


def lock_entry(lock):
    with open(lock, encoding="utf-8") as f:
        return json.load(f)["packages"].get(PACKAGE)


def abi_of(package):
    """The Node.js ABI and header folder a package's binding was compiled for (node-gyp's config.gypi)."""
    with open(os.path.join(package, "build", "config.gypi"), encoding="utf-8") as f:
        variables = json.loads(re.sub(r"^#.*$", "", f.read(), flags=re.M))["variables"]
    return str(variables["node_module_version"]), variables["nodedir"]


class ServiceBinding(unittest.TestCase):
    def setUp(self):
        self.web = os.path.join(SOURCE, "web")
        self.service = os.path.join(BUILD, "src", "service")
        if not os.path.isfile(os.path.join(self.service, "node_modules", ".installed")):
            self.skipTest(f"the local service is not built in {BUILD}")

    def binding(self, project):
        return os.path.join(project, PACKAGE, "build", "Release", "better_sqlite3.node")

    def test_the_binding_loads_in_this_node(self):
        loaded = subprocess.run(["node", "-e", "const D = require('better-sqlite3');"
                                 "console.log(new D(':memory:').prepare('select 41 + 1 as n').get().n)"],
                                cwd=self.service, capture_output=True, text=True)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        self.assertEqual(loaded.stdout.strip(), "42")

    def test_the_web_clients_binding_is_taken_when_it_is_for_the_same_package_and_node(self):
        theirs = lock_entry(os.path.join(self.web, "node_modules", ".package-lock.json"))
        ours = lock_entry(os.path.join(self.service, "node_modules", ".package-lock.json"))
        self.assertIsNotNone(ours)
        node = subprocess.run(["node", "-p", "process.versions.modules"], capture_output=True, text=True, check=True)
        same = (theirs is not None and (theirs["version"], theirs["integrity"]) == (ours["version"], ours["integrity"])
                and abi_of(os.path.join(self.web, PACKAGE))[0] == node.stdout.strip())
        if not same:
            self.skipTest("web/node_modules has another better-sqlite3 or a binding for another Node.js")
        # No sign of a compilation in the service's copy: only the bindings and node-gyp's record.
        built = os.path.join(self.service, PACKAGE, "build")
        self.assertEqual(sorted(os.listdir(built)), ["Release", "config.gypi"])
        with open(self.binding(self.web), "rb") as a, \
                open(self.binding(self.service), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the service's binding was compiled again")


if __name__ == "__main__":
    unittest.main()
