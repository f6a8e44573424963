"""The real program in a real window: geometry, icon, page and reloads."""
import json
import os
import re
import signal
import subprocess
import unittest
import urllib.request

from harness import Program, root_size, wait_for, windows, xprop
from service import write_session


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def main_window(self):
        found = wait_for(lambda: [w for w in windows() if w[1] == "Tolvar AI" and w[3] > 1], what="main window")
        self.assertEqual(len(found), 1, found)
        return found[0]

    def client_ran(self):
        # The page shell came with the client's script, which either rendered
        # or sent a signed-out visitor on to the intro.
        return self.app.script("""
            return !!document.getElementById('root') &&
                   (!!document.getElementById('root').firstElementChild || location.pathname === '/welcome');
        """)

    def test_title_size_centring_and_minimum(self):
        wid, title, cls, width, height, x, y = self.main_window()
        self.assertEqual((title, width, height), ("Tolvar AI", 1280, 820))
        screen_w, screen_h = root_size()
        self.assertLessEqual(abs(x - (screen_w - width) // 2), 1)
        self.assertLessEqual(abs(y - (screen_h - height) // 2), 1)
        hints = xprop(wid, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 900 by 600", hints)
        self.assertEqual(cls, "Tolvar")
        self.assertIn('"com.moxalabs.tolvarai.desktop"', xprop(wid, "WM_CLASS"))

    def test_window_icon_is_the_compiled_in_32px_icon(self):
        wid = self.main_window()[0]
        icon = xprop(wid, "_NET_WM_ICON")
        self.assertRegex(icon, r"Icon \(32 x 32\)")

    def test_start_page_comes_from_the_asset_table(self):
        self.app.navigate("app://localhost/")
        self.app.wait_loaded()
        wait_for(self.client_ran, what="the web client to start")
        state = self.app.script("""
            return {title: document.title,
                    scripts: [...document.scripts].filter(s => s.type === 'module').map(s => new URL(s.src).pathname)};
        """)
        self.assertEqual(state["title"][-9:], "Tolvar AI")
        self.assertEqual(len(state["scripts"]), 1)
        self.assertTrue(state["scripts"][0].startswith("/assets/"))

    def test_reload_on_a_client_side_route_shows_the_start_page(self):
        for path in ["/tasks/42", "/journal/2024-05-01"]:
            self.app.navigate("app://localhost" + path)
            self.app.wait_loaded()
            self.app.script("location.reload()")
            wait_for(lambda: self.app.script("return document.readyState") == "complete", what="reload")
            self.assertTrue(wait_for(self.client_ran, what="the web client to start"), path)

    def test_answers_carry_their_types_and_the_origin_header(self):
        # A fresh document, not the start page that may still be loading when
        # the test begins: a document replaced under the requests ends them.
        self.app.script("window.__before = true")
        self.app.navigate("app://localhost/")
        wait_for(lambda: self.app.script("return !window.__before && document.readyState === 'complete'"),
                 what="the new page")
        cases = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const paths = ['/', '/apple_logo.png', '/assets/index-old.js', '/tasks/42'];
            Promise.all(paths.map(p => fetch(p).then(r => [p, r.status, r.headers.get('content-type'),
                                                          r.headers.get('access-control-allow-origin')])))
              .then(done, e => done(String(e)));
        """)
        self.assertEqual(cases, [
            ["/", 200, "text/html", "app://localhost"],
            ["/apple_logo.png", 200, "image/jpeg", "app://localhost"],
            ["/assets/index-old.js", 200, "text/javascript", "app://localhost"],
            ["/tasks/42", 200, "text/html", "app://localhost"],
        ])


class ServiceFromThePage(unittest.TestCase):
    """The page at the private scheme's origin reaches the service on loopback
    with credentials, as the web client does (the test service stands in)."""

    @classmethod
    def setUpClass(cls):
        from harness import free_port
        from service import built_service_port
        # The client was built to reach the local service on a port; the
        # service there lets the signed-in pages run against it.
        try:
            cls.built_port = built_service_port()
        except RuntimeError:
            cls.built_port = None
        cls.port = cls.built_port if cls.built_port and not _listening(cls.built_port) else free_port()
        web = os.path.join(os.path.dirname(__file__), "..", "..", "web")
        cls.service = subprocess.Popen(["npm", "run", "--silent", "service", "--", "--port", str(cls.port)],
                                       cwd=web, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        wait_for(lambda: _listening(cls.port), timeout=60, what="local service")
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        os.killpg(cls.service.pid, signal.SIGTERM)
        cls.service.wait(10)

    def test_credentialed_requests_cross_from_the_app_origin(self):
        reply = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0] + '/auth/login', {method: 'POST', credentials: 'include',
                  headers: {'Content-Type': 'application/json'},
                  body: JSON.stringify({email: 'nobody@example.com', password: 'wrong'})})
              .then(r => r.json().then(body => done([location.origin, r.status, body.status, body.error])),
                    e => done(String(e)));
        """, f"http://127.0.0.1:{self.port}/api")
        self.assertEqual(reply[0], "app://localhost")
        self.assertFalse(reply[2])
        self.assertTrue(reply[3])


    def test_signed_in_day_view_shows_real_dates_in_this_web_view(self):
        if self.port != self.built_port:
            self.skipTest("the client was not built against a free loopback service port")
        api = f"http://127.0.0.1:{self.port}/api"

        def post(path, body):
            req = urllib.request.Request(api + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
            with urllib.request.urlopen(req, timeout=10) as r:
                return json.loads(r.read())["data"]

        email = "dates@example.com"
        post("/auth/register", {"first_name": "Ada", "last_name": "Lovelace", "email": email,
                                "password": "correct horse battery", "username": "adadates",
                                "timezone": "Europe/London"})
        session = post("/auth/login", {"email": email, "password": "correct horse battery"})
        write_session(self.app, session)
        # Started as the program starts, then to the day view from the page, as a user gets there.
        self.app.navigate("app://localhost/")
        self.app.wait_loaded()
        wait_for(lambda: self.app.script("return !!document.querySelector('.sidebar')"), timeout=60,
                 what="the signed-in frame")
        self.app.script("history.pushState({}, '', '/tasks'); dispatchEvent(new PopStateEvent('popstate'));")
        try:
            text = wait_for(lambda: self.app.script(
                "const t = document.body.innerText; return t.includes('Your day, at a glance') && t;"),
                what="the day view")
        except AssertionError as error:
            shows = self.app.script("return [location.href, document.body.innerText.slice(0, 300)]")
            raise AssertionError(f"{error}; the page shows {shows}") from None
        self.assertNotIn("Invalid Date", text)
        self.assertNotIn("NaN", text)
        self.assertNotIn("date must be a date", text)


def _listening(port):
    import socket
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
