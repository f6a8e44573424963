"""Drives the real program under the test's own X display and session bus.

The program is started by WebKitWebDriver with the framework's automation
switch on, so a test can run script in the main window's page and read what
it shows, while xwininfo and xprop look at the window from outside.
"""
import contextlib
import html
import http.server
import json
import os
import re
import select
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import unittest

PROGRAM = os.environ.get("TOLVAR_PROGRAM", "")
AUTH_HOST = os.environ.get("TOLVAR_AUTH_HOST", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# How long the slow steps may take on a heavily loaded machine (a CI run
# beside other builds): generous, so that only a real fault fails a test.
DRIVER_CALL_SECONDS = 300     # one WebDriver call, page loads and scripts included
SCRIPT_SECONDS = 240          # one page script (the driver's own limit; below the call's)
PAGE_LOAD_SECONDS = 240       # the driver's wait for a page to load
START_SECONDS = 120           # the driver and the program coming up


def wait_for(predicate, timeout=60.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


class AuthFrames(http.server.BaseHTTPRequestHandler):
    """The auth domain's pages: /frame?src=URL frames URL; any other path is a small page."""

    def do_GET(self):  # noqa: N802
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        inner = query.get("src", [""])[0]
        if inner:
            body = (f"<!doctype html><title>auth</title><iframe id='inner' onload='window.innerLoaded = true' "
                    f"src='{html.escape(inner, quote=True)}'></iframe>")
        else:
            body = "<!doctype html><title>auth</title><p>auth page</p>"
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class _Tunnel(socketserver.BaseRequestHandler):
    """An HTTP proxy that opens tunnels (CONNECT) to the auth domain's port
    443 only, to the local auth server; everything else is refused."""

    target = None

    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 8192:
            chunk = self.request.recv(1024)
            if not chunk:
                return
            head += chunk
        first = head.split(b"\r\n", 1)[0].decode("latin-1").split()
        if len(first) < 2 or first[0] != "CONNECT" or first[1].lower() != f"{AUTH_HOST.lower()}:443":
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        upstream = socket.create_connection(self.target)
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ends = [self.request, upstream]
        try:
            while True:
                ready, _, _ = select.select(ends, [], [], 60)
                if not ready:
                    return
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.request else self.request).sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


class _ThreadingTCPServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


_auth_proxy = None
_tls = None


def serve_tls(server):
    """Makes `server` answer over TLS with a throwaway certificate, which the
    program's WebDriver session accepts (the app's page, itself a secure
    origin, may frame only secure pages)."""
    global _tls
    if _tls is None:
        folder = tempfile.mkdtemp(prefix="tolvar-tls-")
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key,
                        "-out", cert, "-subj", "/CN=tolvar-tests"], check=True, capture_output=True)
        _tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        _tls.load_cert_chain(cert, key)
    server.socket = _tls.wrap_socket(server.socket, server_side=True)
    return server


def auth_proxy():
    """The address (host:port) of a proxy through which the program reaches
    the auth domain, a name that never resolves: a local TLS server with a
    throwaway certificate (the WebDriver session accepts it) serving
    AuthFrames. Started once per test process; None without an auth domain."""
    global _auth_proxy
    if not AUTH_HOST:
        return None
    if _auth_proxy is None:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AuthFrames)
        serve_tls(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        tunnel = type("Tunnel", (_Tunnel,), {"target": ("127.0.0.1", server.server_address[1])})
        proxy = _ThreadingTCPServer(("127.0.0.1", 0), tunnel)
        threading.Thread(target=proxy.serve_forever, daemon=True).start()
        _auth_proxy = f"127.0.0.1:{proxy.server_address[1]}"
    return _auth_proxy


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
        proxy = auth_proxy()
        if proxy:
            # The auth domain (the only remote origin the app's page may frame)
            # is reached through the local proxy; nothing else goes through it.
            env.update({"https_proxy": f"http://{proxy}", "no_proxy": "127.0.0.1,localhost,.localhost,*.localhost,::1",
                        "GIO_USE_PROXY_RESOLVER": "libproxy"})
        env.update(extra_env or {})
        # The program inherits the driver's standard error.
        self.stderr = tempfile.NamedTemporaryFile(prefix="tolvar-stderr-", suffix=".log")
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdout=subprocess.DEVNULL, stderr=self.stderr)
        wait_for(self._driver_up, timeout=START_SECONDS, what="WebKitWebDriver")
        capabilities = {"webkitgtk:browserOptions": {"binary": program, "args": []}}
        if proxy:
            capabilities["acceptInsecureCerts"] = True  # the auth server's throwaway certificate
        reply = self._call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        if "sessionId" not in reply.get("value", {}):
            self.close()
            raise RuntimeError(f"no session: {reply}")
        self.session = reply["value"]["sessionId"]
        # A page script may take long on a busy machine (a message of megabytes,
        # a slow engine); the test's own waits decide what is too late.
        self._call("POST", f"/session/{self.session}/timeouts",
                   {"script": SCRIPT_SECONDS * 1000, "pageLoad": PAGE_LOAD_SECONDS * 1000})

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
            with urllib.request.urlopen(req, timeout=DRIVER_CALL_SECONDS) as r:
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

    def enter_remote_frame(self, url, element_id="remote"):
        """Adds to the current page a frame of the auth domain (the one remote
        origin the app's page may frame) that frames `url` in turn, and
        switches into that inner frame. Leave with leave_frames()."""
        if not AUTH_HOST:
            raise unittest.SkipTest("no auth-domain host configured: the app's page frames no remote page")
        outer = f"https://{AUTH_HOST}/frame?src=" + urllib.parse.quote(url, safe="")
        loaded = self.async_script("""
            const done = arguments[arguments.length - 1];
            const f = document.createElement('iframe'); f.src = arguments[0]; f.id = arguments[1];
            f.onload = () => done(true);
            setTimeout(() => done(false), 60000);
            document.body.appendChild(f);
        """, outer, element_id)
        if not loaded:
            raise AssertionError("the auth domain's frame did not load")
        self.switch_to_frame(self.script("return document.getElementById(arguments[0])", element_id))
        wait_for(lambda: self.script("return window.innerLoaded === true"), timeout=60, what="the remote frame to load")
        self.switch_to_frame(self.script("return document.getElementById('inner')"))
        wait_for(lambda: self.script("return location.href") == url, what="the remote frame's page")

    def leave_frames(self):
        """Back to the window's top-level page."""
        self._call("POST", f"/session/{self.session}/frame", {"id": None})

    @contextlib.contextmanager
    def remote_frame(self, url):
        """Runs the block inside a frame of `url` (see enter_remote_frame), then removes it."""
        self.enter_remote_frame(url)
        try:
            yield
        finally:
            self.leave_frames()
            self.script("document.getElementById('remote').remove()")

    def stderr_text(self):
        with open(self.stderr.name, errors="replace") as f:
            return f.read()

    def navigate(self, url):
        return self._call("POST", f"/session/{self.session}/url", {"url": url})

    def wait_loaded(self):
        wait_for(lambda: self.script("return document.readyState") == "complete", timeout=PAGE_LOAD_SECONDS,
                 what="page load")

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
    """A web server (TLS, see serve_tls) on a free local port that answers
    every path with a small page: a site that is not the app. Stop it with
    shutdown()."""
    server = serve_tls(http.server.ThreadingHTTPServer(("127.0.0.1", 0), RemotePage))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def children(pid):
    """Process ids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def web_processes(program_pid):
    """The ids of the program's web processes (the engine's page processes)."""
    return sorted(p for p in children(program_pid) if command_name(p).startswith("WebKitWebProces"))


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


def window_place(window_id, steady=0.5, timeout=30.0):
    """Where a top-level window is on the screen, (x, y), read now, once it
    has stayed there for `steady` seconds: a window that has just appeared is
    still being moved into place (from (0, 0) to the centre of the screen),
    and a press at its first place would land outside it. Read it just before
    each press, never once for several."""
    last = {}

    def settled():
        now = next(((w[5], w[6]) for w in windows() if w[0] == window_id), None)
        if now is None or now != last.get("at"):
            last.update(at=now, since=time.monotonic())
            return None
        return now if time.monotonic() - last["since"] >= steady else None

    return wait_for(settled, timeout=timeout, interval=0.1, what=f"window {window_id} to stay in place")


def press_in(window_id, x, y, button=3, times=1):
    """Presses (see press_at) at point (x, y) of a top-level window, where the
    window is just before the press."""
    left, top = window_place(window_id)
    press_at(left + x, top + y, button, times)


def keyboard_held():
    """Whether another client holds the keyboard (a shown pop-up menu does
    until it is dismissed): keys pressed meanwhile go to it alone."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_ulong]
    x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    try:
        # GrabModeAsync (1) for both; CurrentTime (0). GrabSuccess is 0.
        if x11.XGrabKeyboard(display, x11.XDefaultRootWindow(display), 0, 1, 1, 0) == 0:
            x11.XUngrabKeyboard(display, 0)
            return False
        return True
    finally:
        x11.XCloseDisplay(display)


def press_at(x, y, button=3, times=1):
    """Presses and releases a mouse button `times` times at screen point
    (x, y), as the X server would get it from a mouse (XTest); button 3 is
    the right one."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    try:
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        for _ in range(times):
            xtst.XTestFakeButtonEvent(display, button, 1, 0)
            xtst.XTestFakeButtonEvent(display, button, 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class RepaintWatch:
    """Watches what a window draws again, from now until closed (XDamage, as
    repaints() does), so that a test can wait until what a press changed has
    been drawn."""

    def __init__(self, window_id):
        self.window_id = window_id
        self.found = []  # (monotonic time, x, y, width, height)
        self._stop = threading.Event()
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(ready,), daemon=True)
        self._thread.start()
        ready.wait(10)

    def _run(self, ready):
        _watch_damage(self.window_id, lambda: not self._stop.is_set(),
                      lambda x, y, w, h: self.found.append((time.monotonic(), x, y, w, h)), ready.set)

    def close(self):
        self._stop.set()
        self._thread.join(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def wait_drawn(self, x, y, quiet=0.5, timeout=60.0):
        """Waits until the window has drawn point (x, y) again and has then
        drawn nothing for `quiet` seconds: the screen a press opened is there
        and still."""
        def settled():
            covering = [r for r in self.found if r[1] <= x < r[1] + r[3] and r[2] <= y < r[2] + r[4]]
            if not covering:
                return False
            last = max(r[0] for r in self.found)
            return time.monotonic() - last >= quiet
        wait_for(settled, timeout=timeout, interval=0.05, what=f"the window to draw ({x}, {y}) and rest")


def repaints(window_id, seconds):
    """The rectangles of a window that were drawn again during `seconds`, as
    the X server saw them (XDamage, raw rectangles): (seconds since the
    start, x, y, width, height)."""
    found = []
    start = {}
    _watch_damage(window_id, lambda: time.monotonic() < start["end"],
                  lambda x, y, w, h: found.append((round(time.monotonic() - start["at"], 3), x, y, w, h)),
                  lambda: start.update(at=time.monotonic(), end=time.monotonic() + seconds))
    return found


def _watch_damage(window_id, going, on_rect, on_ready):
    """Reports each rectangle of the window drawn again (on_rect(x, y, w, h))
    while going() holds; on_ready() runs once the watch is in place."""
    import ctypes
    import ctypes.util

    class Rectangle(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                    ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]

    class DamageNotify(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                    ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                    ("area", Rectangle), ("geometry", Rectangle)]

    class Event(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("damage", DamageNotify), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    xdamage.XDamageCreate.restype = ctypes.c_ulong
    xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    try:
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        wid = int(window_id, 16) if isinstance(window_id, str) else window_id
        xdamage.XDamageCreate(display, wid, 0)  # XDamageReportRawRectangles
        x11.XSync(display, 0)
        event = Event()
        # Creating the watch reports the whole window once: not a repaint.
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
        on_ready()
        while going():
            while x11.XPending(display):
                x11.XNextEvent(display, ctypes.byref(event))
                if event.type == event_base.value:  # XDamageNotify
                    a = event.damage.area
                    on_rect(a.x, a.y, a.width, a.height)
            time.sleep(0.005)
    finally:
        x11.XCloseDisplay(display)
