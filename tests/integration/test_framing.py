"""Who may frame the app's page, in the real program: the auth domain's page
(the one remote origin the app's page frames) cannot show it, and should an
engine show it all the same, that frame gets none of the app's rights."""
import os
import time
import unittest
import urllib.parse

from harness import AUTH_HOST, Program, wait_for, windows

SIGN_IN = "Sign in to Tolvar"
APP_PAGE = "app://localhost/index.html"
# Built beside the program for this test: preloaded, it takes the
# content-security policy header off the program's asset replies.
DROP_HEADER = os.environ.get("TOLVAR_DROP_FRAME_ANCESTORS", "")


def sign_in_windows():
    return [w for w in windows() if w[1] == SIGN_IN and w[3] > 1]


def enter_app_page_in_auth_frame(app, inner_loads=True):
    """Adds to the main window's app page a frame of the auth domain that
    frames the app's page in turn, and switches into that inner frame (once
    it has loaded, when it is expected to)."""
    outer = f"https://{AUTH_HOST}/frame?src=" + urllib.parse.quote(APP_PAGE, safe="")
    loaded = app.async_script("""
        const done = arguments[arguments.length - 1];
        const f = document.createElement('iframe'); f.src = arguments[0]; f.id = 'auth';
        f.onload = () => done(true);
        setTimeout(() => done(false), 60000);
        document.body.appendChild(f);
    """, outer)
    if not loaded:
        raise AssertionError("the auth domain's frame did not load")
    app.switch_to_frame(app.script("return document.getElementById('auth')"))
    if inner_loads:
        wait_for(lambda: app.script("return window.innerLoaded === true"), timeout=60, what="the inner frame to load")
    app.switch_to_frame(app.script("return document.getElementById('inner')"))


class FramedByTheAuthDomain(unittest.TestCase):
    def setUp(self):
        self.app = Program()
        self.addCleanup(self.app.close)
        self.app.wait_loaded()

    def test_the_app_page_is_not_shown_inside_another_sites_page(self):
        enter_app_page_in_auth_frame(self.app, inner_loads=False)
        # The frame keeps its first, blank document (of the auth domain's
        # origin), all the time the app's page would take to show there.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            shown = self.app.script("return [location.href, document.title, document.scripts.length]")
            self.assertEqual(shown, ["about:blank", "", 0])
            time.sleep(0.5)
        # The main window's own page is the app's, with its rights.
        self.app.leave_frames()
        self.assertEqual(self.app.invoke("plugin:notification|is_permission_granted"), ["ok", True])


@unittest.skipUnless(DROP_HEADER, "TOLVAR_DROP_FRAME_ANCESTORS is not set")
class FramedWithoutTheHeader(unittest.TestCase):
    def setUp(self):
        self.app = Program(extra_env={"LD_PRELOAD": DROP_HEADER})
        self.addCleanup(self.app.close)
        self.app.wait_loaded()

    def test_a_framed_app_page_gets_none_of_the_apps_rights(self):
        enter_app_page_in_auth_frame(self.app)
        # Without the header the engine shows the app's page there.
        wait_for(lambda: self.app.script("return location.origin === 'app://localhost' && "
                                         "document.readyState === 'complete' && !!window.__FW__"),
                 timeout=120, what="the app's page in the auth domain's frame")
        for name in ["plugin:notification|is_permission_granted", "plugin:notification|notify", "plugin:window|title",
                     "plugin:event|listen", "refresh_everything"]:
            with self.subTest(name=name):
                self.assertEqual(self.app.invoke(name, {"options": {"title": "x"}}),
                                 ["err", f"Command {name} not allowed by ACL"])
        # Nor may it open a sign-in window.
        before = len(sign_in_windows())
        self.assertEqual(self.app.script("return String(window.open(arguments[0], 'signin'))",
                                         f"https://{AUTH_HOST}/__/auth/handler"), "null")
        time.sleep(1)
        self.assertEqual(len(sign_in_windows()), before)
        # The same program's main window keeps every right.
        self.app.leave_frames()
        self.assertEqual(self.app.invoke("plugin:notification|is_permission_granted"), ["ok", True])


if __name__ == "__main__":
    if not AUTH_HOST:
        raise SystemExit("TOLVAR_AUTH_HOST is not set")
    unittest.main(verbosity=2)
