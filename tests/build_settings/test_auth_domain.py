"""The shell's build and the web client's must agree on the auth-domain host:
configuring the project beside a web client built for another host stops,
naming both, and so does a build after the web client was rebuilt for
another one."""
import os
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TOLVAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = os.environ.get("TOLVAR_CMAKE", "cmake")
GENERATOR = os.environ.get("TOLVAR_GENERATOR", "Ninja")


def page(frame_src):
    """A built web client's start page whose policy frames `frame_src` (as the web build writes it)."""
    policy = f"default-src 'self'; frame-src {frame_src}; object-src 'none'"
    return ('<!doctype html>\n<html lang="en">\n  <head>\n    <meta charset="UTF-8" />\n'
            f'    <meta http-equiv="Content-Security-Policy" content="{policy}" />\n'
            "  </head>\n  <body></body>\n</html>\n")


class AuthDomainOfBothHalves(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tolvar-build-settings-")
        self.addCleanup(self.folder.cleanup)
        self.dist = os.path.join(self.folder.name, "dist")
        os.makedirs(self.dist)

    def write_page(self, frame_src):
        with open(os.path.join(self.dist, "index.html"), "w") as f:
            f.write(page(frame_src))

    def configure(self, shell_value):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOLVAR_")}
        return subprocess.run(
            [CMAKE, "-S", SOURCE, "-B", os.path.join(self.folder.name, "build"), "-G", GENERATOR,
             "-DTOLVAR_TESTS=OFF", f"-DTOLVAR_DIST_DIR={self.dist}", f"-DTOLVAR_FIREBASE_AUTH_DOMAIN={shell_value}"],
            env=env, capture_output=True, text=True)

    def test_a_mismatch_stops_configuration_naming_both_hosts(self):
        cases = [
            ("https://auth.one.test", "auth.two.test", ['"auth.one.test"', '"auth.two.test"']),
            ("https://auth.one.test", "", ['"auth.one.test"', "none (empty)"]),
            ("'none'", "auth.two.test", ["none (empty)", '"auth.two.test"']),
        ]
        for frame_src, shell_value, named in cases:
            with self.subTest(web=frame_src, shell=shell_value):
                self.write_page(frame_src)
                result = self.configure(shell_value)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("The auth-domain host differs between the two halves", result.stderr)
                web_line = [ln for ln in result.stderr.splitlines() if "web client (" in ln]
                shell_line = [ln for ln in result.stderr.splitlines() if "shell (TOLVAR_FIREBASE_AUTH_DOMAIN)" in ln]
                self.assertEqual(len(web_line), 1, result.stderr)
                self.assertEqual(len(shell_line), 1, result.stderr)
                self.assertTrue(web_line[0].endswith(named[0]), web_line)
                self.assertTrue(shell_line[0].endswith(named[1]), shell_line)

    def test_a_page_that_records_no_host_stops_configuration(self):
        with open(os.path.join(self.dist, "index.html"), "w") as f:
            f.write('<!doctype html><meta charset="UTF-8" /><title>no policy</title>')
        result = self.configure("auth.one.test")
        self.assertNotEqual(result.returncode, 0)
        # CMake wraps the message's lines.
        self.assertIn("does not say which auth-domain host it was built for", " ".join(result.stderr.split()))

    def test_the_same_host_configures_and_a_web_client_rebuilt_for_another_stops_the_build(self):
        # The shell's setting may be written as an address, in capitals.
        self.write_page("https://auth.one.test")
        result = self.configure("https://AUTH.one.test/")
        self.assertEqual(result.returncode, 0, result.stderr)
        # The web client is built again for another host: the next build
        # configures again and stops before anything is built.
        self.write_page("https://auth.two.test")
        build = subprocess.run([CMAKE, "--build", os.path.join(self.folder.name, "build"), "--target", "help"],
                               capture_output=True, text=True)
        output = build.stdout + build.stderr
        self.assertNotEqual(build.returncode, 0, output)
        self.assertIn('web client (', output)
        self.assertIn('"auth.two.test"', output)
        self.assertIn('"auth.one.test"', output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
