"""Closing the window over unsaved text asks first, in the shell's own box.

Under the automation switch the engine answers a page's leave-page question
itself, so the program runs on its own here, as a user starts it, and is
driven from the X server (mouse and keys) and watched from outside. A first
run under automation signs the user in (the sign-in is kept in the web
view's storage) and notes where the screens put what the user presses."""
import contextlib
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import PROGRAM, Program, RepaintWatch, press_in, request_close, wait_for, web_processes, windows
from service import TestService, sign_in

EMAIL = "ada@example.com"
TITLE = "Tolvar AI"


def main_window():
    found = [w for w in windows() if w[1] == TITLE and w[3] > 1]
    return found[0] if found else None


def centre(app, selector):
    return app.script("""
        const e = [...document.querySelectorAll(arguments[0])].find(e => e.offsetParent !== null);
        if (!e) return null;
        const r = e.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    """, selector)


class LeavePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="tolvar-home-", ignore_cleanup_errors=True)
        cls.env = {"XDG_DATA_HOME": os.path.join(cls.home.name, "data"),
                   "XDG_CACHE_HOME": os.path.join(cls.home.name, "cache"),
                   "XDG_CONFIG_HOME": os.path.join(cls.home.name, "config")}
        # A blinking caret would keep the window from ever resting (see
        # unsaved_note).
        os.makedirs(os.path.join(cls.home.name, "config", "gtk-3.0"))
        with open(os.path.join(cls.home.name, "config", "gtk-3.0", "settings.ini"), "w") as ini:
            ini.write("[Settings]\ngtk-cursor-blink = false\n")
        cls.service = TestService()
        try:
            cls.service.control("/seed", {"users": [{"email": EMAIL, "firstName": "Ada", "lastName": "Lovelace",
                                                     "username": "ada", "timezone": "UTC"}]})
            cls.places = cls.find_places()
        except BaseException:
            cls.service.stop()
            cls.home.cleanup()
            raise

    @classmethod
    def find_places(cls):
        """Signs in and notes, in page coordinates, the sidebar's Brain Dump
        link, the New note button and the note's text area."""
        app = Program(extra_env=cls.env)
        try:
            app.wait_loaded()
            sign_in(app, cls.service, EMAIL)
            app.navigate("app://localhost/")
            app.wait_loaded()
            wait_for(lambda: app.script("return !!document.querySelector('.sidebar')"), timeout=60, what="home")
            places = {"link": wait_for(lambda: centre(app, '.sidebar a.nav-link[href="/notes"]'), what="the link")}
            app.script("history.pushState({}, '', '/notes'); dispatchEvent(new PopStateEvent('popstate'));")
            places["new"] = wait_for(lambda: centre(app, ".page-head .btn-primary"), what="New note")
            app.script("history.pushState({}, '', '/notes/new'); dispatchEvent(new PopStateEvent('popstate'));")
            places["text"] = wait_for(lambda: centre(app, "textarea.dump-body"), what="the note's text")
            app.script("history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'));")
            time.sleep(1)  # the storage is written out before the program ends
            return places
        finally:
            app.close()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.home.cleanup()

    def setUp(self):
        env = dict(os.environ, NO_AT_BRIDGE="1", **self.env)
        env.pop("FW_WEBVIEW_AUTOMATION", None)
        self.stderr = tempfile.NamedTemporaryFile(prefix="tolvar-stderr-", suffix=".log")
        self.proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stderr.close()
        self.service.control("/rules", method="DELETE")

    def press(self, window, place):
        """Presses at a place of the page."""
        press_in(window[0], place[0], place[1], button=1)

    def written(self):
        """What the program wrote to its standard error so far."""
        with open(self.stderr.name, errors="replace") as f:
            return f.read()

    def dialogs(self, main):
        """The program's other windows that carry its title (not the 10 px
        leader window that GTK keeps)."""
        return [w for w in windows() if w[0] != main[0] and w[1] == TITLE and w[3] > 10 and w[4] > 10]

    def loaded(self, after, paths, what):
        """Waits until the screen's loads have come (a GET of each of `paths`
        after the first `after` requests), every one has been answered and
        none has followed for a second: a press before that can land on a
        screen still being drawn (on a busy machine, seconds after the
        session is renewed) and do nothing. Returns the number of requests."""
        quiet = {}

        def settled():
            since = self.service.requests()[after:]
            if not all(any(r[0] == "GET" and r[1] == p for r in since) for p in paths) \
                    or any(r[3] is None for r in since):
                quiet.clear()
                return None
            if quiet.get("count") != len(since):
                quiet.update(count=len(since), at=time.monotonic())
                return None
            return after + len(since) if time.monotonic() - quiet["at"] >= 1 else None

        return wait_for(settled, timeout=60, what=what)

    def unsaved_note(self):
        """Opens a new note from the sidebar and types in it while the service
        holds its first save back; returns the main window."""
        start = len(self.service.requests())
        main = wait_for(main_window, timeout=120, what="the window")
        # Signed in again from the kept session, home shows.
        seen = self.loaded(start, ["/tasks/by-date", "/notes"], "home after the session is renewed")
        self.assertIn(("POST", "/auth/refresh", 200), [(r[0], r[1], r[3]) for r in self.service.requests()[start:]])
        # The note stays unsaved: the service holds its first save back.
        self.service.control("/rules", {"method": "POST", "path": "/notes", "delayMs": 120000})
        self.press(main, self.places["link"])
        self.loaded(seen, ["/notes"], "the notes")
        # A new note asks nothing of the service: the press on its text waits
        # until the editor has been drawn there.
        with RepaintWatch(main[0]) as drawn:
            self.press(main, self.places["new"])
            drawn.wait_drawn(*self.places["text"])
        typed = len(self.service.requests())
        self.press(main, self.places["text"])
        subprocess.run(["xdotool", "type", "--delay", "30", "Words not saved yet"], check=True)
        try:
            wait_for(lambda: [r for r in self.service.requests()[typed:] if r[0] == "POST" and r[1] == "/notes"],
                     timeout=30, what="the note's first save to start")
        except AssertionError as error:
            since = [(r[0], r[1], r[3]) for r in self.service.requests()[start:]]
            raise AssertionError(f"{error}; the requests since the program started: {since}") from None
        return main

    @contextlib.contextmanager
    def page_held(self, slow):
        """While the block runs, the page's process is stopped when `slow`:
        the page answers late (as on a busy machine), after the engine's own
        short wait for its answer and well within the shell's."""
        if not slow:
            yield
            return
        held = wait_for(lambda: web_processes(self.proc.pid), what="the web process")
        for pid in held:
            os.kill(pid, signal.SIGSTOP)
        try:
            yield
            time.sleep(1)
        finally:
            for pid in held:
                os.kill(pid, signal.SIGCONT)

    def test_unsaved_text_asks_in_words_and_stay_keeps_the_window(self):
        self.check_stay_then_leave(slow=False)

    def test_a_page_slow_to_answer_the_close_still_asks_and_stay_keeps_the_window(self):
        self.check_stay_then_leave(slow=True)

    def check_stay_then_leave(self, slow):
        main = self.unsaved_note()
        with self.page_held(slow):
            request_close(main[0])
        box = wait_for(lambda: self.dialogs(main) or self.proc.poll() is not None, timeout=30, what="the leave box")
        self.assertIsNone(self.proc.poll(), f"the program ended before asking; it wrote: {self.written()}")
        box = box[0]
        # Sized to its words (a title and a line), not an empty box.
        self.assertGreaterEqual(box[3], 250, box)
        self.assertLessEqual(box[3], 700, box)
        self.assertGreaterEqual(box[4], 100, box)
        self.assertLessEqual(box[4], 400, box)
        # Stay (the default): the box goes, the window and the program stay.
        with self.page_held(slow):
            subprocess.run(["xdotool", "windowfocus", "--sync", box[0], "key", "Return"], check=True)
            wait_for(lambda: not self.dialogs(main), timeout=30, what="the box to go")
        time.sleep(6)  # longer than the shell waits for a page to answer a close
        self.assertIsNone(self.proc.poll(), f"the program ended after Stay; it wrote: {self.written()}")
        self.assertEqual(main_window()[0], main[0])

        # Asked again, Leave: the window closes and the program ends.
        with self.page_held(slow):
            request_close(main[0])
        box = wait_for(lambda: self.dialogs(main), timeout=30, what="the leave box again")[0]
        with self.page_held(slow):
            subprocess.run(["xdotool", "windowfocus", "--sync", box[0], "key", "alt+l"], check=True)
        self.assertEqual(self.proc.wait(60), 0)
        self.assertIsNone(main_window())


if __name__ == "__main__":
    unittest.main(verbosity=2)
