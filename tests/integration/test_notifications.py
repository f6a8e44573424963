"""Desktop reminders and friend-request notices in the real program: the
signed-in web client, the shell's notification service and a notification
daemon on the test's own session bus, with the test service standing in for
Tolvar's on the port the client was built with."""
import datetime
import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.request
import zoneinfo

from harness import Program, wait_for
from service import TestService, sign_in

PASSWORD = "correct horse battery"


def quiet_zone():
    """A zone whose wall clock stays clear of midnight for the next quarter-hour and
    the last one, so that 'today' and the reminder's date cannot part."""
    for name in ["UTC", "Asia/Tokyo", "America/New_York"]:
        now = datetime.datetime.now(zoneinfo.ZoneInfo(name))
        if datetime.time(0, 20) <= now.time() <= datetime.time(23, 40):
            return name
    raise RuntimeError("no zone clear of midnight")


class Notifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = TestService()
        cls.port = cls.service.port
        cls.daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.app = None
        cls.data = None
        try:
            wait_for(lambda: subprocess.run(["gdbus", "introspect", "--session", "--dest",
                                             "org.freedesktop.Notifications", "--object-path",
                                             "/org/freedesktop/Notifications"],
                                            capture_output=True).returncode == 0, what="notification daemon")
            # A web-view data folder of this run's own: storage left by an earlier
            # run (or by a test running beside this one) would hold tokens that
            # the page spends, or clears, while this test signs in.
            cls.data = tempfile.TemporaryDirectory(prefix="tolvar-notifications-")
            cls.app = Program(extra_env={"XDG_DATA_HOME": os.path.join(cls.data.name, "data"),
                                         "XDG_CACHE_HOME": os.path.join(cls.data.name, "cache")})
            cls.app.wait_loaded()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.app:
            cls.app.close()
        cls.service.stop()
        cls.daemon.terminate()
        cls.daemon.wait(10)
        if cls.data:
            cls.data.cleanup()

    def control(self, path, body):
        return self.service.control(path, body)

    def notify_calls(self):
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                               "--object-path", "/org/freedesktop/Notifications",
                               "--method", "org.freedesktop.DBus.Mock.GetMethodCalls", "Notify"],
                              capture_output=True, text=True, check=True).stdout

    def shown(self, title, body, calls=None):
        """How often this notice went out. The page sends plain text; a shell that
        talks to a markup-reading daemon may escape it once, never twice."""
        calls = self.notify_calls() if calls is None else calls
        escaped = body.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        forms = {body, escaped}
        return sum(calls.count(f"<'{title}'>, <'{form}'>") for form in forms)

    def sign_in(self, email):
        sign_in(self.app, self.service, email)

    def test_reminders_and_friend_requests_reach_the_desktop(self):
        zone = quiet_zone()
        now = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
        today = now.date().isoformat()
        tomorrow = (now.date() + datetime.timedelta(days=1)).isoformat()

        def at(minutes_ago):
            return (now - datetime.timedelta(minutes=minutes_ago)).strftime("%H:%M")

        email = "grace@example.com"
        self.control("/seed", {
            "users": [
                {"email": email, "password": PASSWORD, "firstName": "Grace", "lastName": "Hopper",
                 "username": "grace", "timezone": zone},
                {"email": "ann@example.com", "firstName": "Ann", "lastName": "Lee", "username": "ann"},
                {"email": "bo@example.com", "firstName": "Bo", "lastName": "Ng", "username": "bo"},
            ],
            "friendRequests": [{"from": "ann@example.com", "to": email}],
            "tasks": [
                {"owner": email, "title": "Stretch & breathe", "dueDate": today,
                 "reminderDate": today, "reminderTime": at(2)},
                {"owner": email, "title": "Long past", "dueDate": today,
                 "reminderDate": today, "reminderTime": at(20)},
                # Due tomorrow, with its reminder today: the evening before.
                {"owner": email, "title": "Pack for the early train", "dueDate": tomorrow,
                 "reminderDate": today, "reminderTime": at(3)},
            ],
        })
        self.sign_in(email)
        self.app.navigate("app://localhost/notifications")
        self.app.wait_loaded()
        try:
            wait_for(lambda: self.app.script("return !!document.querySelector('.app .notice-row')"),
                     timeout=20, what="the notifications page with its rows")
        except AssertionError as e:
            page = self.app.script("return [location.href, document.body.innerText.slice(0, 300)]")
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/__control/requests", timeout=10) as r:
                seen = [(q["method"], q["path"], q["status"]) for q in json.loads(r.read())]
            raise AssertionError(f"{e}; the page: {page!r}; the service saw: {seen!r}") from None
        started = time.monotonic()

        # The reminder that fell due two minutes ago: one notice within a scan of its date loading.
        wait_for(lambda: self.shown("Reminder", "Stretch & breathe") >= 1, timeout=30, interval=0.5,
                 what="the reminder's notice")
        wait_for(lambda: self.shown("Reminder", "Pack for the early train") >= 1, timeout=30, interval=0.5,
                 what="the notice of tomorrow's task reminded today")
        reminded = time.monotonic()

        # A request sent now arrives with a friends refresh (every minute); the one
        # present at the start raises nothing.
        self.control("/seed", {"friendRequests": [{"from": "bo@example.com", "to": email}]})
        wait_for(lambda: self.shown("Friend request", "Bo Ng wants to connect") >= 1, timeout=75, interval=0.5,
                 what="the new friend request's notice")

        # Two more scans at least since the reminder.
        time.sleep(max(0.0, reminded + 45 - time.monotonic()))
        calls = self.notify_calls()
        self.assertEqual(self.shown("Reminder", "Stretch & breathe", calls), 1, calls)
        self.assertEqual(self.shown("Reminder", "Pack for the early train", calls), 1, calls)
        self.assertNotIn("&amp;amp;", calls)
        self.assertEqual(calls.count("<'Long past'>"), 0, calls)
        self.assertEqual(self.shown("Friend request", "Bo Ng wants to connect", calls), 1, calls)
        self.assertEqual(calls.count("Ann Lee"), 0, calls)
        self.assertIn("'desktop-entry': <'com.moxalabs.tolvarai.desktop'>", calls)
        self.assertGreater(time.monotonic() - started, 40)

        # The page in this web view lists both requests and the open reminder.
        text = self.app.script("return document.querySelector('.content').innerText")
        for expected in ["Ann Lee wants to connect", "Bo Ng wants to connect", "Stretch & breathe",
                         "Pack for the early train"]:
            self.assertIn(expected, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
