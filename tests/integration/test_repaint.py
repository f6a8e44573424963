"""What the real program repaints, painted on the CPU as under Xvfb.

A running focus flight: every second the clocks, the progress, the
percentage and the plane change, and each change must be repainted on its
own, a few pixels around it, not most of the window. (Two far-apart changes
drawn in one frame make the engine lay out the whole document and repaint
the page around them, about a tenth of a second of a core each time.)

A screen taller than the window: once drawn it rests. (The engine's own
overlay scrollbar, shown when the page's height changes, repaints its strip
every frame for seconds while it fades: over half a second of a core each
time such a screen opens.)

A change inside a page is repainted around it, not as the whole page column
(which the app frame's grid made of any change of size inside it: three
times in every autosave of a note).

A screen left alone rests: the empty chat, the splash while the start waits
for the service, loading placeholders that stay. (An endless animation
repaints every frame on the CPU: the empty chat's breathing halo kept a
whole core busy.)

And what the top bar lets through of the page scrolled under it: its blur is
not drawn on the CPU, so its background alone must keep text there
unreadable."""
import ctypes
import ctypes.util
import os
import subprocess
import tempfile
import time
import unittest

from harness import Program, repaints, wait_for, window_place, windows
from service import TestService, sign_in

EMAIL = "ada@example.com"
# No repainted rectangle may cover more than this share of the window.
MOST = 0.10


def darkest(x, y, width):
    """The darkest colour channel in a one-pixel row of the screen, as the X
    server shows it."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    try:
        image = x11.XGetImage(display, x11.XDefaultRootWindow(display), int(x), int(y), int(width), 1,
                              0xFFFFFFFF, 2)  # ZPixmap
        values = []
        for i in range(int(width)):
            p = x11.XGetPixel(image, i, 0)
            values.append(min((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
        return min(values)
    finally:
        x11.XCloseDisplay(display)


class SignedInProgram(unittest.TestCase):
    """The real program, signed in against the test service, on `START`; the
    class's `prepare` runs once it shows."""
    START = "/"
    READY = "return !!document.querySelector('.sidebar')"

    @classmethod
    def setUpClass(cls):
        cls.service = TestService()
        cls.app = None
        # A blinking caret is repainted on its own clock; drawn in the same
        # frame as a change elsewhere, the two make one rectangle spanning
        # both, which says nothing about how the page repaints a change.
        cls.settings = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.settings.name, "gtk-3.0"))
        with open(os.path.join(cls.settings.name, "gtk-3.0", "settings.ini"), "w") as ini:
            ini.write("[Settings]\ngtk-cursor-blink = false\n")
        try:
            cls.service.control("/seed", {"users": [{"email": EMAIL, "firstName": "Ada", "lastName": "Lovelace",
                                                     "username": "ada", "timezone": "UTC"}]})
            cls.app = Program(extra_env={"XDG_CONFIG_HOME": cls.settings.name})
            cls.app.wait_loaded()
            sign_in(cls.app, cls.service, EMAIL)
            cls.app.navigate("app://localhost" + cls.START)
            cls.app.wait_loaded()
            try:
                wait_for(lambda: cls.app.script(cls.READY), timeout=60, what=cls.START)
            except AssertionError as error:
                shows = cls.app.script("return [location.href, document.title, document.body.innerText.slice(0, 300)]")
                raise AssertionError(f"{error}; the page shows {shows}; the service was asked "
                                     f"{[(r[0], r[1], r[3]) for r in cls.service.requests()[-20:]]}") from None
            cls.prepare()
            cls.window = wait_for(lambda: next((w for w in windows() if w[1].endswith("Tolvar AI")), None),
                                  what="the program's window")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        if cls.app:
            cls.app.close()
        cls.service.stop()
        cls.settings.cleanup()

    def goto(self, path, ready):
        """Opens `path` in the page, without a reload, and waits for `ready`."""
        self.app.script("history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", path)
        wait_for(lambda: self.app.script(ready), timeout=30, what=path)


class FlightRepaints(SignedInProgram):
    START = "/focus"
    READY = "return !!document.querySelector('form.plan button[type=submit]')"

    @classmethod
    def prepare(cls):
        cls.app.script("document.querySelector('form.plan button[type=submit]').click()")
        wait_for(lambda: cls.app.script("return !!document.querySelector('.focus-session')"), timeout=30,
                 what="the flight to start")

    def watch(self, path, ready):
        """Opens `path` in the page (no reload: the flight runs on), waits until
        what the opening started has ended (the engine's overlay scrollbar
        fades for a few seconds after the page's height changed: a half
        second without a repaint, between two ticks), then returns what the
        window repainted over four seconds."""
        self.goto(path, ready)
        wait_for(lambda: not repaints(self.window[0], 0.5), timeout=60, interval=0, what=f"{path} to settle")
        return repaints(self.window[0], 4)

    def test_each_change_of_a_running_flight_is_repainted_on_its_own(self):
        width, height = self.window[3], self.window[4]
        for path, ready in [
            ("/focus", "return !!document.querySelector('.focus-session .timer')"),
            ("/", "return !!document.querySelector('.home-focus-route')"),
            ("/tasks", "return document.title.startsWith('Tasks')"),
        ]:
            with self.subTest(page=path):
                rects = self.watch(path, ready)
                # The clock ticks every second: the watch saw it.
                self.assertGreaterEqual(len(rects), 3, rects)
                largest = max(rects, key=lambda r: r[3] * r[4])
                self.assertLessEqual(largest[3] * largest[4], MOST * width * height,
                                     f"{largest} of a {width}x{height} window; all: {rects}")


class ScreenRepaints(SignedInProgram):
    START = "/notes"
    READY = "return document.title.startsWith('Brain Dump')"

    def test_a_screen_taller_than_the_window_rests_once_drawn(self):
        for path, ready in [
            ("/", "return document.title.startsWith('Home')"),
            ("/tasks", "return document.title.startsWith('Tasks')"),
        ]:
            with self.subTest(page=path):
                self.goto(path, ready)
                # Its data comes from a service on this machine: in well under this.
                time.sleep(0.5)
                tall = self.app.script("return [document.scrollingElement.scrollHeight, innerHeight]")
                self.assertGreater(tall[0], tall[1], "the screen no longer overflows the window: make it")
                # A late picture or a row may still be drawn; the fading
                # scrollbar repainted 60 to 100 times.
                rects = repaints(self.window[0], 2)
                self.assertLessEqual(len(rects), 10, rects[:12])

    def test_a_change_inside_a_page_is_repainted_around_it(self):
        # A stored note's autosave: its status turns "Saving…", then "Saved".
        self.goto("/notes/new", "return !!document.querySelector('textarea.dump-body')")
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window[0]], check=True)
        self.app.script("document.querySelector('textarea.dump-body').focus()")
        status = "return document.querySelector('.dump-status').textContent"
        subprocess.run(["xdotool", "type", "--delay", "0", "D"], check=True)
        wait_for(lambda: self.app.script(status) == "Saved", timeout=10, what="the note to be stored")
        subprocess.run(["xdotool", "type", "--delay", "0", "o"], check=True)
        wait_for(lambda: self.app.script("return document.querySelector('textarea.dump-body').value") == "Do",
                 timeout=10, what="the key")
        time.sleep(0.2)
        self.assertEqual(self.app.script(status), "", "saved before the watch began")
        # The autosave comes a second after the key.
        rects = repaints(self.window[0], 3)
        wait_for(lambda: self.app.script(status) == "Saved", timeout=10, what="the autosave")
        width, height = self.window[3], self.window[4]
        largest = max(rects, key=lambda r: r[3] * r[4])
        self.assertLessEqual(largest[3] * largest[4], MOST * width * height,
                             f"{largest} of a {width}x{height} window; all: {rects}")



class IdleScreens(SignedInProgram):
    START = "/tasks"
    READY = "return document.title.startsWith('Tasks')"
    # A late picture or a row may still be drawn; an endless animation
    # repaints every frame it gets (up to 60 a second).
    AT_MOST = 2

    def assert_rests(self, what):
        # What opening the screen started (a fade, a picture) ends first.
        time.sleep(1.5)
        rects = repaints(self.window[0], 3)
        self.assertLessEqual(len(rects), self.AT_MOST, f"{what}: {rects[:12]}")

    def test_screens_left_alone_rest(self):
        for path, ready in [
            ("/chat", "return !!document.querySelector('.tolvar-orb-glow')"),
            ("/", "return document.title.startsWith('Home')"),
            ("/focus", "return !!document.querySelector('form.plan')"),
            ("/notes", "return document.title.startsWith('Brain Dump')"),
            ("/journal", "return document.title.startsWith('Journal')"),
            ("/entities", "return document.title.startsWith('Entities')"),
            ("/friends", "return document.title.startsWith('Friends')"),
            ("/notifications", "return document.title.startsWith('Notifications')"),
            ("/profile", "return document.title.startsWith('Profile')"),
        ]:
            with self.subTest(page=path):
                self.goto(path, ready)
                self.assert_rests(path)

    def test_loading_placeholders_rest(self):
        # The service holds its answers back: what waits for them stays a skeleton.
        self.service.control("/rules", {"path": "/*", "delayMs": 20000})
        try:
            for path in ["/journal/2020-01-02", "/tasks/999999"]:
                with self.subTest(page=path):
                    self.goto(path, "return !!document.querySelector('.skeleton')")
                    self.assert_rests(path)
        finally:
            self.service.control("/rules", method="DELETE")

    def test_the_splash_rests(self):
        self.service.control("/rules", {"path": "/*", "delayMs": 15000})
        try:
            self.app.script("location.reload()")
            wait_for(lambda: self.app.script("return !!document.querySelector('.splash img')"), timeout=30,
                     what="the splash")
            self.assert_rests("the splash")
        finally:
            self.service.control("/rules", method="DELETE")
            wait_for(lambda: self.app.script("return !!document.querySelector('.sidebar')"), timeout=60,
                     what="the start to end")

    def test_the_top_bar_hides_what_lies_under_it(self):
        for path, ready in [
            ("/tasks", "return document.title.startsWith('Tasks')"),
            ("/chat", "return !!document.querySelector('.composer')"),
        ]:
            with self.subTest(page=path):
                self.goto(path, ready)
                # Black under the bar, the bar's own words and buttons hidden:
                # what shows there is the bar's background over black.
                bar = self.app.script("""
                    document.querySelector('.topbar-inner').style.visibility = 'hidden';
                    const under = document.createElement('div');
                    under.id = 'under';
                    under.style.cssText = 'position:fixed;top:0;left:0;right:0;height:200px;background:#000;z-index:1';
                    document.body.appendChild(under);
                    const r = document.querySelector('.topbar').getBoundingClientRect();
                    return [r.left, r.top, r.width, r.height];
                """)
                try:
                    time.sleep(1)
                    left, top = window_place(self.window[0])
                    x, y = left + bar[0] + 20, top + bar[1] + bar[3] / 2
                    # The bar's tint is about 245 in each channel; dark text
                    # under it may darken it by a few steps, not by tens.
                    self.assertGreaterEqual(darkest(x, y, bar[2] - 40), 225, path)
                finally:
                    self.app.script("document.getElementById('under').remove();"
                                    "document.querySelector('.topbar-inner').style.visibility = '';")

    def test_waiting_for_a_reply_and_recording_rest(self):
        # The assistant's reply is held back: the typing dots stand for it.
        self.goto("/chat", "return !!document.querySelector('textarea[aria-label=\"Message Tolvar\"]')")
        self.service.control("/rules", {"method": "POST", "path": "/chat", "delayMs": 20000, "times": 1})
        self.app.script("""
            const box = document.querySelector('textarea[aria-label="Message Tolvar"]');
            Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, 'Hello');
            box.dispatchEvent(new Event('input', { bubbles: true }));
            document.querySelector('button[aria-label="Send"]').click();
            document.activeElement.blur();
        """)
        wait_for(lambda: self.app.script("return !!document.querySelector('.bubble.typing')"), what="the typing dots")
        self.assert_rests("the typing dots")
        # A dictation in the note editor: only its clock changes, once a second.
        dictate = "document.querySelector('button[aria-label=\"Dictate\"]:not(:disabled)')"
        self.goto("/notes/new", f"return !!{dictate}")
        self.app.script(f"{dictate}.click()")
        wait_for(lambda: self.app.script("return !!document.querySelector('.dictate-live')"), timeout=90,
                 what="the recording")
        self.app.script("document.activeElement.blur()")
        try:
            time.sleep(1.5)
            rects = repaints(self.window[0], 3)
            self.assertLessEqual(len(rects), 6, f"the recording: {rects[:12]}")
        finally:
            self.app.script("document.querySelector('button[aria-label=\"Cancel recording\"]').click()")


if __name__ == "__main__":
    unittest.main()
