"""The display the integration tests run under stays the same display from one
client to the next. Xvfb otherwise resets whenever its last client leaves, and
refuses a client that connects while it resets: a test that polls the window
list (each poll a client of its own) while its program starts could see the
program fail with "no display available" on a busy machine."""
import subprocess
import unittest

PROBE = "TOLVAR_DISPLAY_PROBE"


class OneDisplay(unittest.TestCase):
    def test_what_a_client_leaves_outlives_it(self):
        # A property on the root window, set by a client that then leaves; a
        # reset would have wiped it (or refused the next client).
        subprocess.run(["xprop", "-root", "-f", PROBE, "8s", "-set", PROBE, "kept"], check=True)
        for _ in range(3):
            got = subprocess.run(["xprop", "-root", PROBE], capture_output=True, text=True)
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertEqual(got.stdout.strip(), f'{PROBE}(STRING) = "kept"')


if __name__ == "__main__":
    unittest.main(verbosity=2)
