"""Closing the main window goes through its page.

Under the automation switch the engine accepts a page's leave-page
confirmation itself (as WebDriver requires), so the native confirmation and
its answers are not reachable from here; what is: a close request from the
window manager closes a page without a confirmation at once, and ends the
program."""
import unittest

from harness import Program, request_close, wait_for, windows

TITLE = "Tolvar AI"


def main_windows():
    return [w for w in windows() if w[1] == TITLE and w[3] > 1]


class CloseThroughThePage(unittest.TestCase):
    def test_a_page_without_a_leave_page_confirmation_closes_at_once(self):
        app = Program()
        try:
            app.wait_loaded()
            request_close(main_windows()[0][0])
            wait_for(lambda: not main_windows(), timeout=3, what="the window to close")
            self.assertEqual([w for w in windows() if w[1] == TITLE], [])
            self.assertNotIn("did not answer the close in time", app.stderr_text())
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
