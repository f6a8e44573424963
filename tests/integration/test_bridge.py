"""The native bridge from real pages: permissions, notifications on a real
session bus, and pop-ups."""
import os
import subprocess
import time
import unittest

from harness import Program, start_remote_server, wait_for, windows

AUTH_HOST = os.environ.get("TOLVAR_AUTH_HOST", "")


def top_level(title):
    return [w for w in windows() if w[1] == title and w[3] > 1]


class Bridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The desktop's notification service: a mock daemon that records calls.
        cls.daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["gdbus", "introspect", "--session", "--dest", "org.freedesktop.Notifications",
                                         "--object-path", "/org/freedesktop/Notifications"],
                                        capture_output=True).returncode == 0, what="notification daemon")
        cls.server = start_remote_server()
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.server.shutdown()
        cls.daemon.terminate()
        cls.daemon.wait(10)

    def setUp(self):
        # Back to the main window: the one no page opened.
        if not self.app.switch_to_main_window():
            self.fail("no main window")

    def notify_calls(self):
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                              "--object-path", "/org/freedesktop/Notifications",
                              "--method", "org.freedesktop.DBus.Mock.GetMethodCalls", "Notify"],
                             capture_output=True, text=True, check=True).stdout
        return out

    def test_calls_from_the_main_window_are_judged_in_order(self):
        cases = [
            ("plugin:notification|is_permission_granted", ["ok", True]),
            ("plugin:notification|request_permission", ["ok", "granted"]),
            ("plugin:tray|new", ["err", "plugin tray not found"]),
            ("plugin:window|set_title", ["err", "Command plugin:window|set_title not allowed by ACL"]),
            ("plugin:window|activity_name", ["err", "Command activity_name not found"]),
            ("plugin:notification|batch", ["err", "Command batch not found"]),
            ("plugin:notification|notify|extra", ["err", "Command plugin:notification|notify|extra not allowed by ACL"]),
            ("refresh_everything", ["err", "Command refresh_everything not found"]),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(self.app.invoke(name), expected)

    def test_page_notification_interface_is_replaced(self):
        state = self.app.script("""
            let threw = '';
            try { Notification.permission = 'denied'; } catch (e) { threw = e.message; }
            return [Notification.permission, threw];
        """)
        self.assertEqual(state, ["granted", "Readonly property"])
        answer = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            Notification.requestPermission().then(done, e => done('failed ' + e));
        """)
        self.assertEqual(answer, "granted")

    def test_a_reminder_becomes_exactly_one_desktop_notification(self):
        before = self.notify_calls().count("'Reminder'")
        self.app.script("new Notification('Reminder', {body: 'Call mom'}); return true;")
        wait_for(lambda: self.notify_calls().count("'Reminder'") == before + 1, what="notification")
        calls = self.notify_calls()
        self.assertIn("<'Tolvar'>, <uint32 0>, <''>, <'Reminder'>, <'Call mom'>", calls)
        self.assertIn("'desktop-entry': <'com.moxalabs.tolvarai.desktop'>", calls)
        time.sleep(0.5)
        self.assertEqual(self.notify_calls().count("'Reminder'"), before + 1)

    def test_notification_text_is_plain_and_bounded(self):
        # The test daemon reads markup in bodies, so the body goes escaped;
        # the title is never markup.
        self.app.script("""new Notification('Fish & chips', {body: "Fish & chips with <a href='https://x.test/'>Sam</a>"});
                           return true;""")
        wait_for(lambda: "'Fish & chips'" in self.notify_calls(), what="the notification")
        self.assertIn("<'Fish & chips'>, <'Fish &amp; chips with &lt;a href=&apos;https://x.test/&apos;&gt;Sam&lt;/a&gt;'>",
                      self.notify_calls())

        # Text far too long for a desktop notification is cut.
        answer = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            window.__FW__.invoke('plugin:notification|notify',
                                 {options: {title: 'T'.repeat(100000), body: 'b'.repeat(1000000)}})
              .then(v => done(['ok', v]), e => done(['err', String(e)]));
        """)
        self.assertEqual(answer, ["ok", None])
        calls = self.notify_calls()
        self.assertIn("<'" + "T" * 256 + "'>, <'" + "b" * 4096 + "'>", calls)
        self.assertNotIn("T" * 257, calls)
        self.assertNotIn("b" * 4097, calls)

        # A lone surrogate still makes a notification, and the call settles.
        answer = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            window.__FW__.invoke('plugin:notification|notify', {options: {title: '\\ud800 lone', body: 'x\\udfff'}})
              .then(v => done(['ok', v]), e => done(['err', String(e)]));
            setTimeout(() => done('no answer'), 5000);
        """)
        self.assertEqual(answer, ["ok", None])
        self.assertIn("<'\ufffd lone'>, <'x\ufffd'>", self.notify_calls())

    def test_oversized_and_unreadable_calls_are_answered_without_echo(self):
        answer = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            window.__FW__.invoke('plugin:notification|notify', {options: {title: 'x', body: 'y'.repeat(5 * 1024 * 1024)}})
              .then(v => done(['ok', v]), e => done(['err', String(e)]));
        """)
        self.assertEqual(answer, ["err", "the bridge message is too large"])

        before = len(self.app.stderr_text())
        answers = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const junk = '{"cmd": "SECRET-LOOKING-TEXT' + 'z'.repeat(1024 * 1024);
            const calls = [];
            for (let i = 0; i < 50; i++) calls.push(window.__fwNativeInvoke('x', junk).then(v => 'ok', e => e));
            Promise.all(calls).then(all => done([...new Set(all)]));
        """)
        self.assertEqual(answers, ["the bridge message could not be read"])
        written = self.app.stderr_text()[before:]
        self.assertLess(len(written), 1000, written)
        self.assertNotIn("SECRET-LOOKING-TEXT", written)

    def test_a_call_without_the_key_gets_no_answer(self):
        before = len(self.app.stderr_text())
        # A wrong key, and calls that carry no key, a null one or one that is not text.
        keys = ["AAAAAAAAAAAAAAAAAAAA", "absent", None, 7, ["AAAAAAAAAAAAAAAAAAAA"], {"k": "AAAAAAAAAAAAAAAAAAAA"}]
        settled = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const outcomes = arguments[0].map(() => 'no answer');
            arguments[0].forEach((key, i) => {
              const call = {cmd: 'plugin:notification|is_permission_granted', args: {}};
              if (key !== 'absent') call.key = key;
              window.__fwNativeInvoke('x', JSON.stringify(call))
                .then(() => { outcomes[i] = 'answered'; }, () => { outcomes[i] = 'refused'; });
            });
            setTimeout(() => done(outcomes), 1500);
        """, keys)
        self.assertEqual(settled, ["no answer"] * len(keys))
        written = self.app.stderr_text()[before:]
        self.assertIn("bridge call dropped: the bridge key did not match", written)
        self.assertLessEqual(written.count("bridge call dropped"), 1, written)
        self.assertNotIn("AAAAAAAAAAAAAAAAAAAA", self.app.stderr_text())

    def test_a_remote_frame_in_the_main_window_is_refused(self):
        with self.app.remote_frame(f"https://127.0.0.1:{self.server.server_address[1]}/frame"):
            time.sleep(0.5)
            self.assertEqual(self.app.invoke("plugin:notification|notify", {"options": {"title": "x"}}),
                             ["err", "Command plugin:notification|notify not allowed by ACL"])

    def test_other_pop_ups_open_nothing(self):
        before = len(windows())
        for url in ["https://example.com/", f"http://{AUTH_HOST}/__/auth/handler", f"https://sub.{AUTH_HOST}/",
                    f"https://{AUTH_HOST}.evil.test/", "about:blank"]:
            with self.subTest(url=url):
                self.assertEqual(self.app.script("return String(window.open(arguments[0], '_blank'))", url), "null")
        time.sleep(0.5)
        self.assertEqual(len(windows()), before)

    def test_sign_in_window_for_the_auth_host(self):
        first = len(top_level("Sign in to Tolvar"))
        opened = self.app.script(
            "return String(window.open(arguments[0], 'signin', 'left=100,top=50,width=500,height=600'))",
            f"https://{AUTH_HOST.upper()}/__/auth/handler?apiKey=x")
        self.assertNotEqual(opened, "null")
        popups = wait_for(lambda: len(top_level("Sign in to Tolvar")) == first + 1 and top_level("Sign in to Tolvar"),
                          what="sign-in window")
        newest = [w for w in popups if (w[3], w[4], w[5], w[6]) == (500, 600, 100, 50)]
        self.assertEqual(len(newest), 1, popups)

        # A page inside it can call nothing, and open nothing.
        popup = None
        for handle in self.app.window_handles():
            self.app.switch_to_window(handle)
            if self.app.script("return window.opener !== null"):
                popup = handle
        self.assertIsNotNone(popup)
        self.app.switch_to_window(popup)
        self.app.navigate("app://localhost/")
        self.app.wait_loaded()
        self.assertEqual(self.app.invoke("plugin:notification|is_permission_granted"),
                         ["err", "Command plugin:notification|is_permission_granted not allowed by ACL"])
        count = len(windows())
        self.assertEqual(self.app.script("return String(window.open(arguments[0]))", f"https://{AUTH_HOST}/again"),
                         "null")
        time.sleep(0.5)
        self.assertEqual(len(windows()), count)
        # Its page may close it.
        self.app.script("window.close()")
        wait_for(lambda: len(top_level("Sign in to Tolvar")) == first, what="sign-in window to close")

    def test_a_sign_in_window_sent_to_the_app_before_its_first_page_has_a_bridge_of_its_own(self):
        # The opener keeps what the window's first, blank document offers and
        # sends it to the app's page before the sign-in page has loaded: the
        # blank document's window object then carries on into the app's page.
        first = len(top_level("Sign in to Tolvar"))
        main = self.app.switch_to_main_window()
        self.app.script("""
            window.early = window.open(arguments[0], 'early');
            window.keptInvoke = window.early.__fwNativeInvoke;
            window.keptBridge = window.early.__FW__;
            window.early.location.href = 'app://localhost/index.html';
        """, f"https://{AUTH_HOST}/__/auth/handler")
        wait_for(lambda: len(top_level("Sign in to Tolvar")) == first + 1, what="sign-in window")
        popup = [h for h in self.app.window_handles() if h != main][-1]
        self.app.switch_to_window(popup)
        wait_for(lambda: self.app.script("return location.origin === 'app://localhost' && document.readyState === 'complete'"),
                 timeout=120, what="the app's page in the sign-in window")
        # Its own bridge reaches the native side, which judges it as a sign-in window.
        for name in ["plugin:notification|is_permission_granted", "plugin:window|title"]:
            with self.subTest(name=name):
                self.assertEqual(self.app.invoke(name), ["err", f"Command {name} not allowed by ACL"])
        self.app.switch_to_window(main)
        # Nothing of the blank document speaks for it.
        kept = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const kept = window.keptInvoke;
            if (typeof kept !== 'function') { done(['no function kept', typeof kept]); return; }
            const call = JSON.stringify({cmd: 'plugin:window|title', args: {}});
            kept('x', call).then(v => done(['ok', v]), e => done(['err', String(e)]));
            setTimeout(() => done('no answer'), 5000);
        """)
        self.assertEqual(kept, ["err", "this bridge function belongs to a page that is gone"])
        self.assertTrue(self.app.script("""
            return window.early.__fwNativeInvoke !== window.keptInvoke &&
                   (window.keptBridge === undefined || window.early.__FW__ !== window.keptBridge);
        """))
        self.app.script("window.early.close()")
        wait_for(lambda: len(top_level("Sign in to Tolvar")) == first, what="sign-in window to close")


if __name__ == "__main__":
    if not AUTH_HOST:
        raise SystemExit("TOLVAR_AUTH_HOST is not set")
    unittest.main(verbosity=2)
