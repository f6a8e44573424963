"""What pages may do beyond showing themselves, in the real program: save
files, send the main frame elsewhere, load code from other origins."""
import http.server
import os
import tempfile
import threading
import time
import unittest

from harness import Program, serve_tls, wait_for, windows

AUTH_HOST = os.environ.get("TOLVAR_AUTH_HOST", "")
SIGN_IN = "Sign in to Tolvar"
# Bytes that only the files offered for download carry.
PAYLOAD = b"#!/bin/sh\necho tolvar-download-payload-7f3a\n"


class Site(http.server.BaseHTTPRequestHandler):
    """A site that is not the app; it counts the requests for each path."""

    hits = {}
    lock = threading.Lock()

    PAGE = (b"<!doctype html><title>remote</title>"
            b"<a id='link' download='x.desktop' href='/file.desktop'>file</a>"
            b"<a id='attachment' href='/attachment'>attachment</a>")

    def _answer(self):
        path = self.path.split("?")[0]
        with Site.lock:
            Site.hits[path] = Site.hits.get(path, 0) + 1
            Site.hits[self.path] = Site.hits.get(self.path, 0) + 1
        headers = {"Cache-Control": "no-store"}
        if path in ("/file.desktop", "/attachment"):
            body = PAYLOAD
            headers["Content-Type"] = "application/octet-stream"
            if path == "/attachment":
                headers["Content-Disposition"] = 'attachment; filename="a.sh"'
        elif path == "/script.js":
            body = b"window.remoteScriptRan = true;"
            headers["Content-Type"] = "text/javascript"
            headers["Access-Control-Allow-Origin"] = "*"
        else:
            body = Site.PAGE
            headers["Content-Type"] = "text/html"
        self.send_response(200)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = _answer  # noqa: N815
    do_POST = _answer  # noqa: N815

    def log_message(self, *args):
        pass


def hits(path):
    with Site.lock:
        return Site.hits.get(path, 0)


class PagePolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve_tls(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site))
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.origin = f"https://127.0.0.1:{cls.server.server_address[1]}"
        # A scratch home whose user folders are configured (downloads go to
        # ~/Downloads) and whose other folders are not.
        cls.home = tempfile.TemporaryDirectory(prefix="tolvar-scratch-home-", ignore_cleanup_errors=True)
        home = cls.home.name
        os.makedirs(os.path.join(home, ".config"))
        os.makedirs(os.path.join(home, "Downloads"))
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        cls.app = Program(extra_env={
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        })
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.server.shutdown()
        cls.home.cleanup()

    def setUp(self):
        if not self.app.switch_to_main_window():
            self.fail("no main window")

    def files_with_payload(self):
        found = []
        for folder, _dirs, names in os.walk(self.home.name):
            for name in names:
                path = os.path.join(folder, name)
                if name in ("x.desktop", "a.sh", "file.desktop", "attachment") or name.endswith(".wkdownload"):
                    found.append(path)
                    continue
                try:
                    with open(path, "rb") as f:
                        if PAYLOAD in f.read():
                            found.append(path)
                except OSError:
                    pass
        return found

    def try_both_downloads(self, window):
        """From the current page of the site in `window`: a clicked link with
        `download` (refused before its request leaves: the window's line
        tells), then an attachment reply (its request reaches the site)."""
        line = f"download in window `{window}` refused: this program saves no files"
        self.app.script("document.getElementById('link').click()")
        wait_for(lambda: line in self.app.stderr_text(), what=f"the refusal of the linked file in {window}")
        attachment = hits("/attachment")
        self.app.script("document.getElementById('attachment').click()")
        wait_for(lambda: hits("/attachment") > attachment, what="the attachment's request")

    def test_no_page_saves_a_file(self):
        # A remote frame in the main window.
        with self.app.remote_frame(self.origin + "/frame"):
            self.try_both_downloads("main")

        # A page in a sign-in window.
        before = [w for w in windows() if w[1] == SIGN_IN]
        self.app.script("window.signIn = window.open(arguments[0], 'signin')", f"https://{AUTH_HOST}/__/auth/handler")
        wait_for(lambda: len([w for w in windows() if w[1] == SIGN_IN]) > len(before), what="the sign-in window")
        main = self.app.switch_to_main_window()
        popup = [h for h in self.app.window_handles() if h != main]
        self.assertEqual(len(popup), 1)
        self.app.switch_to_window(popup[0])
        self.app.navigate(self.origin + "/signin")
        self.app.wait_loaded()
        self.try_both_downloads("auth-0")
        self.app.script("window.close()")

        # The engine has had time to write whatever it would.
        time.sleep(2)
        self.assertEqual(self.files_with_payload(), [])

    def test_refused_navigations_never_reach_the_server(self):
        self.app.navigate("app://localhost/")
        self.app.wait_loaded()
        self.app.script("window.__mark = 'still here'")
        # A top-level GET with a query, and a form posted to the top level.
        self.app.script("location.href = arguments[0]", self.origin + "/leave?secret=query")
        wait_for(lambda: "/leave?secret=query refused" in self.app.stderr_text(), what="the GET's refusal")
        # The page's policy stops the form before it is sent.
        refused = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            document.addEventListener('securitypolicyviolation', e => done(e.effectiveDirective));
            const form = document.createElement('form');
            form.method = 'post'; form.action = arguments[0];
            const field = document.createElement('input');
            field.name = 'secret'; field.value = 'body';
            form.appendChild(field); document.body.appendChild(form); form.submit();
            setTimeout(() => done('sent'), 10000);
        """, self.origin + "/post")
        self.assertEqual(refused, "form-action")

        # Many refusals in a row: their lines are held to the limiter's pace.
        before = len(self.app.stderr_text())
        self.app.async_script("""
            const done = arguments[arguments.length - 1];
            let i = 0;
            const next = () => {
              if (i === 200) return done(true);
              location.href = arguments[0] + '/many?i=' + i++;
              setTimeout(next, 10);
            };
            next();
        """, self.origin)
        time.sleep(1)
        lines = self.app.stderr_text()[before:].count("refused: its main frame stays on app://localhost")
        self.assertGreater(lines, 0)
        self.assertLessEqual(lines, 40)

        self.assertEqual(self.app.script("return [location.origin, window.__mark]"), ["app://localhost", "still here"])
        self.assertEqual((hits("/leave"), hits("/post"), hits("/many")), (0, 0, 0))

    def test_the_app_page_runs_no_script_from_another_origin(self):
        self.app.navigate("app://localhost/")
        self.app.wait_loaded()
        outcome = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const seen = [];
            document.addEventListener('securitypolicyviolation', e => seen.push(e.effectiveDirective));
            const script = document.createElement('script');
            script.src = arguments[0];
            script.onload = () => done(['loaded', seen, window.remoteScriptRan === true]);
            script.onerror = () => setTimeout(() => done(['refused', seen, window.remoteScriptRan === true]), 100);
            document.head.appendChild(script);
        """, self.origin + "/script.js")
        self.assertEqual(outcome[0], "refused")
        self.assertFalse(outcome[2])
        self.assertTrue(outcome[1] and outcome[1][0].startswith("script-src"), outcome)
        self.assertEqual(hits("/script.js"), 0)


if __name__ == "__main__":
    unittest.main()
