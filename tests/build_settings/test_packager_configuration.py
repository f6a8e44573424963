"""A packager's configuration: a Release build without the tests, warnings
kept as warnings. The test build (with the tests, warnings as errors)
compiles every source this one does; what only this configuration can get
wrong is its build graph, so it is configured and what
it would build is read from that graph: the program and the launcher's
service, and nothing of the tests."""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TOLVAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = os.environ.get("TOLVAR_CMAKE", "cmake")
DIST = os.environ.get("TOLVAR_DIST_DIR", os.path.join(SOURCE, "dist"))
AUTH_DOMAIN = os.environ.get("TOLVAR_FIREBASE_AUTH_DOMAIN", "")


class PackagerConfiguration(unittest.TestCase):
    def test_release_without_tests_plans_the_program_and_nothing_of_the_tests(self):
        if not os.path.isfile(os.path.join(DIST, "index.html")):
            self.skipTest(f"no built web client in {DIST}")
        with tempfile.TemporaryDirectory(prefix="tolvar-packager-") as tmp:
            build = os.path.join(tmp, "build")
            configured = subprocess.run(
                [CMAKE, "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DTOLVAR_TESTS=OFF",
                 f"-DTOLVAR_DIST_DIR={DIST}", f"-DTOLVAR_FIREBASE_AUTH_DOMAIN={AUTH_DOMAIN}"],
                capture_output=True, text=True)
            self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
            listed = subprocess.run([shutil.which("ninja") or "ninja", "-C", build, "-t", "targets", "all"],
                                    capture_output=True, text=True)
            self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
            outputs = {line.split(":", 1)[0] for line in listed.stdout.splitlines()}
            for output in ("src/tolvar", "src/service/main.mjs", "src/service/node_modules/.installed"):
                self.assertIn(output, outputs)
            self.assertEqual([o for o in outputs if o.startswith(("tests/", "bench/", "fuzz/"))], [])
            with open(os.path.join(build, "CMakeCache.txt")) as f:
                cache = f.read()
            self.assertIn("TOLVAR_WERROR:BOOL=OFF", cache)


if __name__ == "__main__":
    unittest.main(verbosity=2)
