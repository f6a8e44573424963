"""The main window keeps the app: it stays on the app's own pages, survives
its web process ending, and keeps its data folders private."""
import os
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from harness import PROGRAM, Program, press_in, start_remote_server, wait_for, web_processes, windows

IDENTIFIER = "com.moxalabs.tolvarai.desktop"


def kill_web_processes(program_pid):
    """Kills the program's web processes; returns their ids."""
    killed = wait_for(lambda: web_processes(program_pid), what="a web process")
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    return killed


class StaysOnTheAppOrigin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = start_remote_server()
        cls.remote = f"https://127.0.0.1:{cls.server.server_address[1]}/page"
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.server.shutdown()

    def setUp(self):
        self.app.switch_to_main_window()
        self.app.navigate("app://localhost/")
        self.app.wait_loaded()
        # A mark that lives only as long as this document.
        self.app.script("window.__mark = 'still here'")

    def refusals(self):
        return self.app.stderr_text().count("refused: its main frame stays on app://localhost")

    def assert_refused(self, target, refusals):
        wait_for(lambda: self.app.stderr_text().count("refused: its main frame stays on app://localhost") > refusals,
                 what=f"the refusal of {target}")
        time.sleep(0.3)
        self.assertEqual(self.app.script("return [location.origin, window.__mark]"), ["app://localhost", "still here"],
                         f"the program wrote: {self.app.stderr_text()[-3000:]}")
        self.assertEqual(len([w for w in windows() if w[1] == "Tolvar AI" and w[3] > 1]), 1)

    def test_the_page_cannot_send_the_main_window_elsewhere(self):
        port = self.server.server_address[1]
        # Each address its own, so that each refusal writes a line of its own.
        for target in [self.remote + "?plain", f"https://app.localhost:{port}/page", f"https://localhost:{port}/page",
                       "data:text/html,<p>data page</p>"]:
            with self.subTest(target=target):
                before = self.refusals()
                self.app.script("location.href = arguments[0]", target)
                self.assert_refused(target, before)
        with self.subTest(target="blob"):
            before = self.refusals()
            self.app.script("""
                location.href = URL.createObjectURL(new Blob(['<p>blob page</p>'], {type: 'text/html'}));
            """)
            self.assert_refused("blob", before)
        line = [ln for ln in self.app.stderr_text().splitlines() if self.remote + "?plain" in ln][0]
        self.assertEqual(line, f"navigation of window `main` to {self.remote}?plain refused: "
                               "its main frame stays on app://localhost")

    def test_a_sign_in_window_cannot_move_its_opener(self):
        opened = self.app.script("return String(window.open(arguments[0], 'signin'))",
                                 f"https://{os.environ.get('TOLVAR_AUTH_HOST', '')}/__/auth/handler")
        if opened == "null":
            self.skipTest("no auth-domain host configured: no sign-in window opens")
        main = popup = None
        for handle in self.app.window_handles():
            self.app.switch_to_window(handle)
            if self.app.script("return window.opener === null"):
                main = handle
            else:
                popup = handle
        self.app.switch_to_window(popup)
        before = self.refusals()
        self.app.script("window.opener.location = arguments[0]", self.remote)
        self.app.switch_to_window(main)
        self.assert_refused("the opener's navigation", before)
        self.app.switch_to_window(popup)
        self.app.script("window.close()")

    def test_navigation_within_the_app_and_remote_inner_frames_still_work(self):
        self.app.script("location.href = '/tasks/42'")
        wait_for(lambda: self.app.script("return window.__mark === undefined && document.readyState === 'complete'"),
                 what="the in-app navigation")
        self.assertEqual(self.app.script("return location.origin"), "app://localhost")
        with self.app.remote_frame(self.remote):
            wait_for(lambda: self.app.script("return document.body && document.body.innerText") == "remote page",
                     what="the remote frame's text")


class ContextMenu(unittest.TestCase):
    """The engine's menu on a right press keeps only what works in an app;
    under automation the program writes the kept items instead of showing them."""

    @classmethod
    def setUpClass(cls):
        cls.app = Program()
        cls.app.wait_loaded()
        cls.app.script("""
            document.body.innerHTML = '';
            const add = (html) => { const d = document.createElement('div'); d.innerHTML = html;
                                    d.style.margin = '20px'; document.body.appendChild(d); return d.firstChild; };
            add('<div id="empty" style="width:300px;height:60px"></div>');
            add('<a id="link" href="/tasks">a link to tasks</a>');
            add('<a id="away" href="https://example.com/about">a link elsewhere</a>');
            add('<input id="field" value="some text">');
            add('<input id="spelling" value="">');
            add('<p id="words" style="display:inline-block">words to select</p>');
            add('<div id="own" style="width:300px;height:60px">has its own menu</div>');
            window.ownMenus = 0;
            document.getElementById('own').addEventListener('contextmenu', e => { e.preventDefault(); window.ownMenus++; });
        """)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def right_press(self, element_id, button=3, times=1):
        """A real press of the right button (or another), from the X server, on the element."""
        window = [w for w in windows() if w[1] == "Tolvar AI" and w[3] > 1][0]
        x, y = self.app.script("""
            const r = document.getElementById(arguments[0]).getBoundingClientRect();
            return [r.left + Math.min(r.width / 2, 20), r.top + r.height / 2];
        """, element_id)
        press_in(window[0], x, y, button, times)

    def menu_after(self, element_id):
        """The kept items of the menu a right press on the element gives."""
        before = len(self.app.stderr_text())
        self.right_press(element_id)
        line = wait_for(lambda: [ln for ln in self.app.stderr_text()[before:].splitlines()
                                 if ln.startswith("context menu ") and " of window `main`: " in ln],
                        what=f"the menu on #{element_id}")[0]
        return line.split(": ", 1)[1].split(" ")

    def test_only_what_works_here(self):
        self.assertEqual(self.menu_after("empty"), ["none"])
        # An address of the app's own is of no use outside it.
        self.assertEqual(self.menu_after("link"), ["none"])
        self.assertEqual(self.menu_after("away"), ["copy-link"])
        self.right_press("words", button=1, times=2)  # a double click selects the word
        wait_for(lambda: self.app.script("return String(getSelection())") == "words", what="the word's selection")
        self.assertEqual(self.menu_after("words"), ["copy"])
        self.app.script("getSelection().removeAllRanges(); document.getElementById('field').focus()")
        editing = self.menu_after("field")
        self.assertIn("paste", editing)
        self.assertIn("select-all", editing)
        self.assertLessEqual(set(editing), {"spelling-guess", "no-guesses", "ignore-spelling", "learn-spelling", "cut",
                                            "copy", "paste", "paste-as-plain-text", "select-all"})

    def test_a_misspelt_word_gets_suggestions(self):
        window = [w for w in windows() if w[1] == "Tolvar AI" and w[3] > 1][0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)
        self.app.script("document.getElementById('spelling').focus()")
        subprocess.run(["xdotool", "type", "--delay", "20", "recieve "], check=True)
        wait_for(lambda: self.app.script("return document.getElementById('spelling').value") == "recieve ",
                 what="the typed word")
        editing = self.menu_after("spelling")
        self.assertIn("spelling-guess", editing)
        self.assertNotIn("no-guesses", editing)

    def test_the_pages_own_menu_still_runs(self):
        # The page's handler runs, and the engine then offers nothing.
        self.assertEqual(self.menu_after("own"), ["none"])
        self.assertEqual(self.app.script("return window.ownMenus"), 1)


class WebProcessEnds(unittest.TestCase):
    # WebDriver ends its session when the page's process dies, so the program
    # runs on its own here and is watched from outside.
    def test_the_page_is_loaded_again_three_times_a_minute_then_the_program_stops(self):
        # The program measures the minute on a clock this test sets (the
        # seconds in a file), so a slow machine's kills still fall within it.
        clock = tempfile.NamedTemporaryFile("w", prefix="tolvar-clock-", suffix=".txt")
        self.addCleanup(clock.close)

        def set_clock(seconds):
            clock.seek(0)
            clock.truncate()
            clock.write(str(seconds))
            clock.flush()

        set_clock(0)
        env = dict(os.environ, NO_AT_BRIDGE="1", FW_WEBVIEW_TEST_CLOCK_FILE=clock.name)
        env.pop("FW_WEBVIEW_AUTOMATION", None)
        proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The clock at each kill: the ends 59 s before still count, those 60 s
        # before no longer do, so the sixth end is the fourth within a minute.
        kills = [0, 0, 59, 60, 60, 60]
        try:
            wait_for(lambda: [w for w in windows() if w[1] == "Tolvar AI" and w[3] > 1], timeout=120, what="the window")
            # Killing a web process while the engine is still starting it aborts
            # the engine itself; each kill waits until its process has settled.
            time.sleep(2)
            for round_, seconds in enumerate(kills):
                set_clock(seconds)
                killed = kill_web_processes(proc.pid)
                if round_ < len(kills) - 1:
                    wait_for(lambda: [p for p in web_processes(proc.pid) if p not in killed], timeout=120,
                             what=f"a new web process ({round_ + 1})")
                    time.sleep(2)
            status = proc.wait(120)
            err = proc.stderr.read()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
        self.assertEqual(status, 101, err)
        self.assertEqual(err.count("the web process of window `main` ended; loading its page again"), 5, err)
        self.assertIn("the web process of window `main` ended 4 times within a minute; giving up", err)


class PrivateFolders(unittest.TestCase):
    def start(self, env):
        # The display must answer before the program asks it for anything.
        wait_for(lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0, what="the X display")
        proc = subprocess.Popen([PROGRAM], env=dict(os.environ, NO_AT_BRIDGE="1", **env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return proc

    def stop(self, proc):
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        err = proc.stderr.read()
        proc.stderr.close()
        return err

    def test_data_and_cache_folders_are_the_users_alone(self):
        with tempfile.TemporaryDirectory() as home:
            data, cache = os.path.join(home, "data"), os.path.join(home, "cache")
            # A cache folder left open by an earlier version is closed too.
            os.makedirs(os.path.join(cache, IDENTIFIER), mode=0o755)
            os.chmod(os.path.join(cache, IDENTIFIER), 0o755)
            proc = self.start({"XDG_DATA_HOME": data, "XDG_CACHE_HOME": cache})
            try:
                folder = os.path.join(data, IDENTIFIER)
                wait_for(lambda: os.path.isdir(folder) and os.listdir(folder), timeout=30, what="the data folder")
                for path in [folder, os.path.join(cache, IDENTIFIER)]:
                    with self.subTest(path=path):
                        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700)
            finally:
                err = self.stop(proc)
            self.assertNotIn("cannot be used", err)

    def test_a_folder_that_cannot_be_made_is_reported_at_start(self):
        with tempfile.TemporaryDirectory() as home:
            blocker = os.path.join(home, "not-a-folder")
            open(blocker, "w").close()
            proc = self.start({"XDG_DATA_HOME": blocker, "XDG_CACHE_HOME": os.path.join(home, "cache")})
            try:
                wait_for(lambda: [w for w in windows() if w[1] == "Tolvar AI" and w[3] > 1] or proc.poll() is not None,
                         timeout=30, what="the program to start")
            finally:
                err = self.stop(proc)
            self.assertIn(f"the web view's data folder {blocker}/{IDENTIFIER} cannot be used: Not a directory", err)
            self.assertNotIn("cache folder", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
