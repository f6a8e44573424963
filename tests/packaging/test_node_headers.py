"""Native npm packages are compiled against the headers of the Node.js that
runs them, never against headers fetched from the internet, whatever the
user's npm settings: the local service's package (its SQLite binding rebuilt
from source) is installed with scripts/npm-ci.sh from an empty home folder,
with node-gyp's download address pointing at a closed local port, so any
attempt to fetch Node's headers fails the install."""
import os
import socket
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class NativePackages(unittest.TestCase):
    def test_the_sqlite_binding_builds_from_an_empty_home_without_fetching_headers(self):
        with tempfile.TemporaryDirectory(prefix="tolvar-headers-") as tmp:
            service = os.path.join(tmp, "service")
            home = os.path.join(tmp, "home")
            os.mkdir(home)
            built = subprocess.run(["npx", "vite", "build", "-c", "vite.service.config.ts"], cwd=os.path.join(ROOT, "web"),
                                   env=dict(os.environ, TOLVAR_SERVICE_OUT=service), capture_output=True, text=True)
            self.assertEqual(built.returncode, 0, built.stdout + built.stderr)

            env = {k: v for k, v in os.environ.items() if not k.lower().startswith("npm_config_")}
            # Nothing of the machine's npm or node-gyp settings; headers only
            # from a server that is not there.
            env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                       npm_config_disturl=f"http://127.0.0.1:{closed_port()}/dist")
            installed = subprocess.run([os.path.join(ROOT, "scripts", "npm-ci.sh"), service, "--omit=dev"],
                                       env=env, capture_output=True, text=True)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            self.assertFalse(os.path.exists(os.path.join(home, ".cache", "node-gyp")), "node-gyp fetched headers")

            # The binding runs in this Node.js.
            opened = subprocess.run(["node", "-e", "const D = require('better-sqlite3'); "
                                     "console.log(new D(':memory:').prepare('select 6 * 7 as n').get().n)"],
                                    cwd=service, env=env, capture_output=True, text=True)
            self.assertEqual((opened.returncode, opened.stdout.strip()), (0, "42"), opened.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
