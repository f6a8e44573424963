"""Hostile pages against the real program: remote frames inside the main
window, a local web server on a *.localhost name, and pages that ask for
absurd pop-ups. Each attack gets nothing."""
import http.server
import os
import socket
import threading
import time
import unittest

from harness import Program, RemotePage, root_size, serve_tls, wait_for, windows

AUTH_HOST = os.environ.get("TOLVAR_AUTH_HOST", "")
SIGN_IN = "Sign in to Tolvar"


def sign_in_windows():
    return [w for w in windows() if w[1] == SIGN_IN and w[3] > 1]


class Server6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


class HostilePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve_tls(http.server.ThreadingHTTPServer(("127.0.0.1", 0), RemotePage))
        cls.port = cls.server.server_address[1]
        cls.servers = [cls.server]
        # The same pages on the IPv6 loopback, wherever the name resolves.
        try:
            cls.servers.append(serve_tls(Server6(("::1", cls.port), RemotePage)))
        except OSError:
            pass
        for s in cls.servers:
            threading.Thread(target=s.serve_forever, daemon=True).start()
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        for s in cls.servers:
            s.shutdown()

    def setUp(self):
        # The main window's app page, with no frames and no sign-in windows left.
        if not self.app.switch_to_main_window():
            self.fail("no main window")
        self.app.navigate("app://localhost/index.html")
        self.app.wait_loaded()
        wait_for(lambda: not sign_in_windows(), what="no sign-in window")

    def close_pop_up(self, ref):
        """Closes a sign-in window from its opener once its first load has had
        time to end (the test host never resolves): the engine drops a close
        that comes while that load is still pending, and the window would stay."""
        time.sleep(1)
        self.app.script(f"{ref}.close()")

    def remote(self, host="127.0.0.1", path="/frame"):
        return f"https://{host}:{self.port}{path}"

    def enter_frame(self, url):
        """Puts a frame showing `url` into the app page (inside the auth domain's
        frame, the one remote origin the page may frame) and switches into it."""
        self.app.enter_remote_frame(url, "hostile")
        self.addCleanup(self.app.leave_frames)

    def test_a_kept_bridge_function_does_not_speak_for_the_next_document(self):
        self.enter_frame(self.remote())
        # The remote page makes a child of its own origin, keeps the child's
        # bridge functions and sends the child to the app's page (which the
        # program does not show in a frame).
        loaded = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const child = document.createElement('iframe');
            child.onload = () => {
              window.kept = [child.contentWindow.__FW__.invoke, child.contentWindow.__fwNativeInvoke];
              child.onload = () => done('app page');
              child.src = 'app://localhost/index.html';
              setTimeout(() => done('not shown'), 5000);
            };
            child.src = arguments[0];
            document.body.appendChild(child);
            setTimeout(() => done('timeout'), 60000);
        """, self.remote(path="/child"))
        self.assertIn(loaded, ["app page", "not shown"])
        answer = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            window.kept[0]('plugin:notification|is_permission_granted', {})
              .then(v => done(['ok', v]), e => done(['err', String(e)]));
            setTimeout(() => done('no answer'), 5000);
        """)
        self.assertEqual(answer[0], "err", answer)
        self.assertNotIn("true", str(answer))

    def test_a_local_server_at_app_localhost_is_not_the_app(self):
        url = self.remote(host="app.localhost")
        self.enter_frame(url)
        self.assertEqual(self.app.script("return document.title"), "remote")
        for name in ["plugin:notification|is_permission_granted", "plugin:notification|request_permission"]:
            with self.subTest(name=name):
                self.assertEqual(self.app.invoke(name), ["err", f"Command {name} not allowed by ACL"])

    def test_no_page_script_can_read_the_bridge_key(self):
        # The page replaces everything the bridge could use, then calls it;
        # every hook records what it was given.
        seen = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const leaks = [];
            const looks = (v) => {
              try {
                if (v && typeof v === 'object' && Object.prototype.hasOwnProperty.call(v, 'key')) return true;
                return typeof v === 'string' && v.includes('"key"');
              } catch (e) { return false; }
            };
            const stringify = JSON.stringify;
            JSON.stringify = function (...a) { if (a.some(looks)) leaks.push('JSON.stringify'); return stringify(...a); };
            const S = String;
            window.String = function (v) { if (looks(v)) leaks.push('String'); return S(v); };
            const then = Promise.prototype.then;
            Promise.prototype.then = function (...a) { if (looks(this)) leaks.push('then'); return then.apply(this, a); };
            Object.defineProperty(Object.prototype, 'toJSON', {configurable: true,
              get() { if (looks(this)) leaks.push('toJSON'); return undefined; }});
            const P = window.Promise;
            window.Promise = function (executor) { return new P(executor); };
            const call = window.__FW__.invoke('plugin:notification|is_permission_granted', {});
            window.Promise = P;
            call.then(v => done([leaks, v]), e => done([leaks, 'err ' + e]));
        """)
        self.assertEqual(seen, [[], True])
        self.app.navigate("app://localhost/index.html")  # a fresh page for later tests

    def test_pop_ups_from_remote_frames_open_nothing(self):
        before = len(sign_in_windows())
        self.enter_frame(self.remote())
        opened = self.app.script(
            "return String(window.open(arguments[0], 'signin', 'left=10,top=10,width=500,height=600'))",
            f"https://{AUTH_HOST}/__/auth/handler")
        self.assertEqual(opened, "null")
        # Geometry a remote frame announces is not kept for the app's next pop-up.
        self.app.script("try { window.open('http://[', '_blank', 'left=0,top=0,width=150,height=150'); } catch (e) {}")
        time.sleep(0.5)
        self.assertEqual(len(sign_in_windows()), before)

        self.app.leave_frames()
        self.app.script("window.signIn = window.open(arguments[0], 'signin')", f"https://{AUTH_HOST}/__/auth/handler")
        popup = wait_for(sign_in_windows, what="the app's sign-in window")
        self.assertEqual(len(popup), 1)
        self.assertNotEqual(popup[0][3:5], (150, 150))
        self.close_pop_up("window.signIn")
        wait_for(lambda: not sign_in_windows(), timeout=60, what="the sign-in window to close")

    def test_pop_up_geometry_stays_on_the_screen_and_only_two_open(self):
        screen_w, screen_h = root_size()
        auth = f"https://{AUTH_HOST}/__/auth/handler"

        def open_and_measure(features):
            self.app.script("window.pop = window.open(arguments[0], '_blank', arguments[1])", auth, features)
            found = wait_for(sign_in_windows, what="sign-in window")
            self.close_pop_up("window.pop")
            wait_for(lambda: not sign_in_windows(), timeout=60, what="the sign-in window to close")
            self.assertEqual(len(found), 1, found)
            _, _, _, w, h, x, y = found[0]
            return w, h, x, y

        # Larger than the screen and partly off it: moved and cut to fit.
        self.assertEqual(open_and_measure("left=-500,top=900,width=3000,height=2000"),
                         (screen_w, screen_h, 0, 0))
        cases = [
            ("left=1800,top=1000,width=500,height=600", (500, 600, screen_w - 500, screen_h - 600)),
            ("left=-40,top=-40,width=-5,height=-5", (100, 100, 0, 0)),
            ("left=0,top=0,width=0,height=0", (100, 100, 0, 0)),
            ("left=999999999999,top=999999999999,width=40000,height=40000", (screen_w, screen_h, 0, 0)),
            ("left=100,top=50,width=500,height=600", (500, 600, 100, 50)),
        ]
        for features, expected in cases:
            with self.subTest(features=features):
                self.assertEqual(open_and_measure(features), expected)

        # Fifty requests in one script get two windows.
        self.app.script("""
            window.pops = [];
            for (let i = 0; i < 50; i++) window.pops.push(window.open(arguments[0], 'p' + i));
        """, auth)
        time.sleep(1)
        self.assertEqual(len(sign_in_windows()), 2)
        self.assertEqual(self.app.script("return window.pops.filter(p => p !== null).length"), 2)
        # One closed, one more may open.
        self.app.script("window.pops.find(p => p !== null).close()")
        wait_for(lambda: len(sign_in_windows()) == 1, what="one sign-in window to close")
        self.assertNotEqual(self.app.script("return String(window.open(arguments[0], 'again'))", auth), "null")
        wait_for(lambda: len(sign_in_windows()) == 2, what="the second sign-in window")
        self.app.script("window.pops.forEach(p => p && p.close())")
        for handle in self.app.window_handles():
            self.app.switch_to_window(handle)
            if self.app.script("return window.opener !== null"):
                self.app.script("window.close()")
        wait_for(lambda: not sign_in_windows(), what="every sign-in window to close")


if __name__ == "__main__":
    if not AUTH_HOST:
        raise SystemExit("TOLVAR_AUTH_HOST is not set")
    unittest.main(verbosity=2)
