"""The test service on the port the embedded client was built with, and a
signed-in device for the program's page: what the tests that drive the signed-in
client in the real program share."""
import json
import os
import signal
import socket
import subprocess
import urllib.request

from harness import wait_for

WEB = os.path.join(os.path.dirname(__file__), "..", "..", "web")


def build_record(path):
    """The fields of a record the client's build wrote (name=value lines); none
    when it cannot be read."""
    try:
        with open(path) as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line and not line.startswith("#"))
    except OSError:
        return {}


def built_service_port():
    """The loopback port the embedded client reaches the service on, as the
    client's build recorded it beside the program (TOLVAR_CLIENT_API names the
    record; else the build tree's, build/src/client-api)."""
    record = os.environ.get("TOLVAR_CLIENT_API") or os.path.join(os.path.dirname(__file__), "..", "..", "build",
                                                                   "src", "client-api")
    fields = build_record(record)
    if not fields.get("local-port"):
        raise RuntimeError("the client must be built for the local service (TOLVAR_API_BASE_URL unset, or "
                           f"http://127.0.0.1:<port>/api), not for {fields.get('api')!r}")
    return int(fields["local-port"])


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


class TestService:
    """The in-memory service with its control API, started on the built port; stop() ends it and all npm
    started."""

    def __init__(self):
        self.port = built_service_port()
        # A busy port would leave the program talking to someone else's service.
        if listening(self.port):
            raise RuntimeError(f"port {self.port} is already in use; the test service needs it")
        self.process = subprocess.Popen(["npm", "run", "--silent", "test-service", "--", "--port", str(self.port)],
                                        cwd=WEB, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        try:
            wait_for(lambda: listening(self.port), timeout=60, what="test service")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(10)

    def control(self, path, body=None, method="POST"):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/__control{path}", method=method, data=data,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read())

    def requests(self):
        """Every API request the service received: (method, path, body, status)."""
        return [(q["method"], q["path"], q.get("body"), q.get("status")) for q in self.control("/requests", method="GET")]


def sign_in(app, service, email):
    """Writes a signed-in device for the user into the page's storage."""
    write_session(app, service.control("/sign-in", {"user": email}))


def write_session(app, session):
    """Writes a signed-in device for a session (the reply of a sign-in: its
    tokens and user) into the page's storage."""
    # The client in the first page must have finished starting (a fresh device
    # goes to the intro) before its storage is written: a start still running
    # would spend or clear the tokens written here.
    wait_for(lambda: app.script("return location.pathname") == "/welcome", timeout=30,
             what="the first page to reach the intro")
    app.script("""
        const [s, u] = arguments;
        localStorage.clear();
        localStorage.setItem('tolvar.access', s.accessToken);
        localStorage.setItem('tolvar.refresh', s.refreshToken);
        localStorage.setItem('tolvar.user', JSON.stringify({id: u.id, firstName: u.first_name,
            lastName: u.last_name, email: u.email, timezone: u.timezone, username: u.username, personaId: 1}));
        localStorage.setItem('tolvar.onboarded', '1');
        localStorage.setItem('tolvar.consent.' + u.id, '1');
        localStorage.setItem('tolvar.tz.' + u.id, '1');
    """, session, session["user"])
