"""Drives the real program under the test's own X display and session bus.

The program is started by WebKitWebDriver with the framework's automation
switch on, so a test can run script in the main window's page and read what
it shows, while xwininfo and xprop look at the window from outside.
"""
import contextlib
import http.server
import json
import os
import re
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

PROGRAM = os.environ.get("TOLVAR_PROGRAM", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


class Program:
    """One running instance of the program with a WebDriver session."""

    def __init__(self, program=PROGRAM, extra_env=None):
        if not program:
            raise RuntimeError("TOLVAR_PROGRAM is not set")
        self.port = free_port()
        env = dict(os.environ, FW_WEBVIEW_AUTOMATION="1", NO_AT_BRIDGE="1")
        # The web view's data and cache folders of this instance alone: programs
        # run side by side (or one left by an earlier run) never share storage,
        # caches or the engine's locks on them.
        self.home = None
        if "XDG_DATA_HOME" not in (extra_env or {}):
            self.home = tempfile.TemporaryDirectory(prefix="tolvar-home-", ignore_cleanup_errors=True)
            env["XDG_DATA_HOME"] = os.path.join(self.home.name, "data")
            env["XDG_CACHE_HOME"] = os.path.join(self.home.name, "cache")
        env.update(extra_env or {})
        # The program inherits the driver's standard error.
        self.stderr = tempfile.NamedTemporaryFile(prefix="tolvar-stderr-", suffix=".log")
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdout=subprocess.DEVNULL, stderr=self.stderr)
        wait_for(self._driver_up, what="WebKitWebDriver")
        reply = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": []}}}})
        if "sessionId" not in reply.get("value", {}):
            self.close()
            raise RuntimeError(f"no session: {reply}")
        self.session = reply["value"]["sessionId"]
        # A page script may take long on a busy machine (a message of megabytes,
        # a slow engine); the test's own waits decide what is too late.
        self._call("POST", f"/session/{self.session}/timeouts", {"script": 120000})

    def _driver_up(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method, data=data,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return json.loads(e.read())

    def script(self, source, *args):
        reply = self._call("POST", f"/session/{self.session}/execute/sync", {"script": source, "args": list(args)})
        return reply["value"]

    def async_script(self, source, *args):
        reply = self._call("POST", f"/session/{self.session}/execute/async", {"script": source, "args": list(args)})
        return reply["value"]

    def invoke(self, cmd, args=None):
        """Calls a native command through the page's bridge: ['ok', value] or ['err', text]."""
        return self.async_script("""
            const done = arguments[arguments.length - 1];
            window.__FW__.invoke(arguments[0], arguments[1]).then(v => done(['ok', v]), e => done(['err', e]));
        """, cmd, args or {})

    def window_handles(self):
        return self._call("GET", f"/session/{self.session}/window/handles")["value"]

    def switch_to_window(self, handle):
        return self._call("POST", f"/session/{self.session}/window", {"handle": handle})

    def switch_to_frame(self, index):
        return self._call("POST", f"/session/{self.session}/frame", {"id": index})

    def switch_to_main_window(self):
        """Switches to the window without an opener; its handle, or None when there is none."""
        for handle in self.window_handles():
            self.switch_to_window(handle)
            if self.script("return window.opener === null"):
                return handle
        return None

    @contextlib.contextmanager
    def remote_frame(self, url):
        """Runs the block inside an iframe of `url` added to the current page, then removes it."""
        self.script("""
            const f = document.createElement('iframe'); f.src = arguments[0]; f.id = 'remote';
            document.body.appendChild(f);
        """, url)
        wait_for(lambda: self.script(
            "const f = document.getElementById('remote');"
            "try { return f.contentDocument === null; } catch (e) { return true; }"), what="remote frame to load")
        self.switch_to_frame(0)
        try:
            yield
        finally:
            self._call("POST", f"/session/{self.session}/frame/parent", {})
            self.script("document.getElementById('remote').remove()")

    def stderr_text(self):
        with open(self.stderr.name, errors="replace") as f:
            return f.read()

    def navigate(self, url):
        return self._call("POST", f"/session/{self.session}/url", {"url": url})

    def wait_loaded(self):
        wait_for(lambda: self.script("return document.readyState") == "complete", what="page load")

    def close(self):
        try:
            if getattr(self, "session", None):
                self._call("DELETE", f"/session/{self.session}")
        finally:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
            if self.home:
                self.home.cleanup()


class RemotePage(http.server.BaseHTTPRequestHandler):
    """Answers every path with a small page: a site that is not the app."""

    def do_GET(self):  # noqa: N802
        body = b"<!doctype html><title>remote</title><p>remote page</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_remote_server():
    """A plain web server on a free local port that answers every path with a
    small page: a site that is not the app. Stop it with shutdown()."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RemotePage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def windows():
    """(id, title, class, width, height, x, y) of every top-level window."""
    # xwininfo walks the tree one request at a time; a window destroyed while
    # it walks ends the walk with BadWindow, so a closing window makes a
    # listing fail now and then. Ask again a few times before giving up.
    for attempt in range(5):
        listing = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        if listing.returncode == 0:
            break
        time.sleep(0.05)
    else:
        listing.check_returncode()
    tree = listing.stdout
    found = []
    pattern = re.compile(r'^\s+(0x[0-9a-f]+) "([^"]*)": \(("[^"]*") ("[^"]*")\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')
    for line in tree.splitlines():
        m = pattern.match(line)
        if m:
            wid, title, _inst, cls, w, h, x, y = m.groups()
            found.append((wid, title, cls.strip('"'), int(w), int(h), int(x), int(y)))
    return found


def root_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
    w = int(re.search(r"Width: (\d+)", info).group(1))
    h = int(re.search(r"Height: (\d+)", info).group(1))
    return w, h


def xprop(window_id, *props):
    return subprocess.run(["xprop", "-id", window_id, *props], capture_output=True, text=True, check=True).stdout


def request_close(window_id):
    """Asks a top-level window to close as a window manager does when the
    user clicks its close button (WM_DELETE_WINDOW)."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    try:
        event = Event()
        wid = int(window_id, 16) if isinstance(window_id, str) else window_id
        event.message.type = 33  # ClientMessage
        event.message.window = wid
        event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
