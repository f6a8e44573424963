"""The real program built for a shared service over HTTPS raises the desktop
alert for a friend request: the shared service (web/service/main.ts with a
public https address, its own TLS certificate and its state on PostgreSQL)
answers at the address the program's web client was built with; one person
acts through its API, the other is signed in in the program's window, and a
notification daemon stands in on the test's own session bus.

The service's certificate is made by a throwaway authority, and only this
test's processes trust it: the test runs in a mount namespace of its own in
which the system's bundle of trusted authorities (the file GnuTLS reads, and
with it the web engine) is that bundle plus the throwaway authority. A
certificate of another authority, at the same address, is refused."""
import ctypes
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest
import urllib.error
import urllib.parse
import urllib.request

from harness import Program, wait_for
from service import build_record, write_session

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
WEB = os.path.join(REPO, "web")
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
PASSWORD = "correct horse battery"

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000


def built_api():
    """The API base the program's web client calls, as its build recorded it
    (TOLVAR_SHARED_CLIENT_API names the record)."""
    record = os.environ.get("TOLVAR_SHARED_CLIENT_API", "")
    api = build_record(record).get("api", "")
    url = urllib.parse.urlsplit(api)
    if url.scheme != "https" or url.hostname != "127.0.0.1" or not url.port:
        raise RuntimeError(f"the program's client must be built for https://127.0.0.1:<port>/api, not {api!r} "
                           f"(record {record!r})")
    return api


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_authority(folder, name):
    """A throwaway certificate authority in folder: (certificate, key) files."""
    cert, key = os.path.join(folder, f"{name}-ca.pem"), os.path.join(folder, f"{name}-ca.key")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN=Tolvar tests {name} authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=folder)
    return cert, key


def make_server_certificate(folder, name, authority, address):
    """A server certificate for an IP address, signed by authority: (certificate, key) files."""
    cert, key, request = (os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key"),
                          os.path.join(folder, f"{name}.csr"))
    extensions = os.path.join(folder, f"{name}.ext")
    with open(extensions, "w") as f:
        f.write(f"subjectAltName=IP:{address}\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", request, "-subj", f"/CN={address}", cwd=folder)
    openssl("x509", "-req", "-in", request, "-CA", authority[0], "-CAkey", authority[1], "-CAcreateserial",
            "-days", "2", "-out", cert, "-extfile", extensions, cwd=folder)
    return cert, key


def trust_in_this_process_only(bundle):
    """Makes `bundle` the system's trusted authorities for this process and
    every process it starts, and for no other: a mount namespace of its own
    (in a user namespace of its own where this user may not make one), its
    mounts private, with the bundle bound over the system's file. Skips the
    test where no namespace can be made."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_void_p]
    if libc.unshare(CLONE_NEWNS) != 0:
        uid, gid = os.getuid(), os.getgid()
        if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
            raise unittest.SkipTest("no mount namespace can be made here (unshare: "
                                    f"{os.strerror(ctypes.get_errno())}): the throwaway authority cannot be trusted "
                                    "by this test alone")
        for path, text in [("/proc/self/setgroups", "deny"), ("/proc/self/uid_map", f"{uid} {uid} 1"),
                           ("/proc/self/gid_map", f"{gid} {gid} 1")]:
            with open(path, "w") as f:
                f.write(text)
    # Private first: a mount made here must never reach the machine's namespace.
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise OSError(ctypes.get_errno(), "making this namespace's mounts private failed")
    if libc.mount(bundle.encode(), SYSTEM_BUNDLE.encode(), None, MS_BIND, None) != 0:
        raise OSError(ctypes.get_errno(), f"binding the test's bundle over {SYSTEM_BUNDLE} failed")


class Database:
    """A fresh PostgreSQL database: in TOLVAR_TEST_DATABASE_URL's cluster, else in
    a throwaway cluster of scripts/with-postgres.sh held until stop()."""

    def __init__(self):
        self.holder = None
        base = os.environ.get("TOLVAR_TEST_DATABASE_URL", "")
        if not base:
            self.log = tempfile.TemporaryFile()
            # The cluster's owner must reach its folder: /tmp, not a private one.
            self.holder = subprocess.Popen(
                [os.path.join(REPO, "scripts", "with-postgres.sh"), "sh", "-c",
                 'printf "%s\\n" "$TOLVAR_TEST_DATABASE_URL"; cat >/dev/null'],
                env=dict(os.environ, TMPDIR="/tmp"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=self.log, text=True, start_new_session=True)
            base = self.holder.stdout.readline().strip()
            if not base:
                self.holder.wait(60)
                self.log.seek(0)
                raise RuntimeError("scripts/with-postgres.sh gave no cluster: " + self.log.read().decode(errors="replace"))
        self.base = base
        self.name = "tolvar_shared_" + os.urandom(6).hex()
        self.psql(f"CREATE DATABASE {self.name}")
        self.url = urllib.parse.urlunsplit(urllib.parse.urlsplit(base)._replace(path="/" + self.name))

    def psql(self, statement):
        subprocess.run(["psql", self.base, "-v", "ON_ERROR_STOP=1", "-q", "-c", statement], check=True,
                       capture_output=True)

    def stop(self):
        try:
            if not self.holder:
                self.psql(f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)")
        finally:
            if self.holder:
                self.holder.stdin.close()
                self.holder.wait(60)


class StrangerServer:
    """A TLS server at the service's address with a certificate of another
    authority: it records every handshake, and answers any request that gets
    through one."""

    def __init__(self, port, certificate):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*certificate)
        self.handshakes = []  # "done" or the handshake's failure
        self.listener = socket.create_server(("127.0.0.1", port))
        self.context = context
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                try:
                    with self.context.wrap_socket(connection, server_side=True) as tls:
                        self.handshakes.append("done")
                        tls.recv(65536)
                        tls.sendall(b"HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n"
                                    b"Connection: close\r\n\r\n")
                except (ssl.SSLError, OSError) as e:
                    self.handshakes.append(str(e))

    def close(self):
        # Wakes the accept waiting in the thread, which ends; the port is free once it has.
        self.listener.shutdown(socket.SHUT_RDWR)
        self.thread.join(30)
        self.listener.close()


class SharedService:
    """web/service/main.ts as a shared service at `api`'s origin over HTTPS, on PostgreSQL."""

    def __init__(self, api, certificate, database_url, authority):
        origin = urllib.parse.urlsplit(api)
        self.api = api
        self.context = ssl.create_default_context(cafile=authority)
        self.output = tempfile.NamedTemporaryFile(prefix="tolvar-shared-service-", suffix=".log")
        self.process = subprocess.Popen(
            ["npm", "run", "--silent", "service", "--", "--public-url", f"https://{origin.netloc}",
             "--host", origin.hostname, "--port", str(origin.port), "--tls-cert", certificate[0],
             "--tls-key", certificate[1], "--database", database_url],
            cwd=WEB, stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_for(lambda: "Tolvar shared service:" in self.log() or self.process.poll() is not None, timeout=180,
                     what="the shared service to start")
            if self.process.poll() is not None:
                raise RuntimeError(f"the shared service ended ({self.process.returncode}): {self.log()}")
        except BaseException:
            self.stop()
            raise

    def log(self):
        with open(self.output.name, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
        self.process.wait(30)

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        req = urllib.request.Request(self.api + path, method=method, headers=headers,
                                     data=None if body is None else json.dumps(body).encode())
        try:
            with urllib.request.urlopen(req, timeout=60, context=self.context) as r:
                reply = json.loads(r.read())
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path} answered {e.code}: {e.read()!r}") from None
        if reply.get("status") is not True:
            raise AssertionError(f"{method} {path} was refused: {reply!r}")
        return reply.get("data")

    def register(self, first, last, username):
        email = f"{username}@example.com"
        self.call("POST", "/auth/register", {"first_name": first, "last_name": last, "email": email,
                                             "password": PASSWORD, "username": username, "timezone": "UTC"})
        return self.call("POST", "/auth/login", {"email": email, "password": PASSWORD})


class SharedServiceNotifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.api = built_api()
        cls.port = urllib.parse.urlsplit(cls.api).port
        cls.folder = tempfile.mkdtemp(prefix="tolvar-shared-notifications-")
        cls.daemon = cls.app = cls.database = None
        try:
            authority = make_authority(cls.folder, "trusted")
            stranger = make_authority(cls.folder, "stranger")
            cls.authority = authority[0]
            cls.certificate = make_server_certificate(cls.folder, "service", authority, "127.0.0.1")
            cls.stranger_certificate = make_server_certificate(cls.folder, "stranger", stranger, "127.0.0.1")
            bundle = os.path.join(cls.folder, "ca-certificates.crt")
            with open(bundle, "wb") as out:
                if os.path.exists(SYSTEM_BUNDLE):
                    with open(SYSTEM_BUNDLE, "rb") as system:
                        shutil.copyfileobj(system, out)
                    out.write(b"\n")
                with open(cls.authority, "rb") as ours:
                    shutil.copyfileobj(ours, out)
            # Before any thread or process starts: all that follows trusts the bundle.
            trust_in_this_process_only(bundle)

            cls.database = Database()
            cls.daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: subprocess.run(["gdbus", "introspect", "--session", "--dest",
                                             "org.freedesktop.Notifications", "--object-path",
                                             "/org/freedesktop/Notifications"],
                                            capture_output=True).returncode == 0, what="notification daemon")
            cls.app = Program(extra_env={"XDG_DATA_HOME": os.path.join(cls.folder, "data"),
                                         "XDG_CACHE_HOME": os.path.join(cls.folder, "cache")})
            cls.app.wait_loaded()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.app:
                cls.app.close()
            if cls.daemon:
                cls.daemon.terminate()
                cls.daemon.wait(10)
            if cls.database:
                cls.database.stop()
        finally:
            shutil.rmtree(cls.folder, ignore_errors=True)

    def page_fetch(self, path):
        """What the page's fetch of an API address gives: 'answered <status>' or 'refused: <error>'."""
        return self.app.async_script("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0], {cache: 'no-store'}).then(r => done('answered ' + r.status), e => done('refused: ' + e));
        """, self.api + path)

    def notify_calls(self):
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                               "--object-path", "/org/freedesktop/Notifications",
                               "--method", "org.freedesktop.DBus.Mock.GetMethodCalls", "Notify"],
                              capture_output=True, text=True, check=True).stdout

    def test_a_certificate_of_another_authority_is_refused(self):
        stranger = StrangerServer(self.port, self.stranger_certificate)
        self.addCleanup(stranger.close)
        reply = self.page_fetch("/friends")
        self.assertTrue(reply.startswith("refused: "), reply)
        # The page's request reached the address and ended in the handshake.
        wait_for(lambda: stranger.handshakes, timeout=30, what="the page's handshake at the address")
        self.assertNotIn("done", stranger.handshakes)

    def test_a_friend_request_raises_the_desktop_alert(self):
        service = SharedService(self.api, self.certificate, self.database.url, self.authority)
        self.addCleanup(service.stop)
        ada = service.register("Ada", "Lovelace", "ada")
        bea = service.register("Bea", "Quinn", "bea")
        reply = self.page_fetch("/friends")
        self.assertTrue(reply.startswith("answered "), reply)

        # Bea, signed in in the program's window: its first friends load is the baseline.
        write_session(self.app, bea)
        self.app.navigate("app://localhost/notifications")
        self.app.wait_loaded()
        wait_for(lambda: self.app.script("return !!document.querySelector('.app')"), timeout=60,
                 what="the signed-in page")
        wait_for(lambda: " GET /api/friends/requests/incoming 200 " in service.log(), timeout=60,
                 what="the page's first load of the incoming requests")

        service.call("POST", "/friends/requests", {"username": "bea"}, token=ada["accessToken"])
        # It arrives with a friends refresh (every minute).
        wait_for(lambda: "<'Friend request'>, <'Ada Lovelace wants to connect'>" in self.notify_calls(), timeout=120,
                 interval=0.5, what="the friend request's desktop alert")
        calls = self.notify_calls()
        self.assertEqual(calls.count("Ada Lovelace wants to connect"), 1, calls)
        self.assertIn("'desktop-entry': <'com.moxalabs.tolvarai.desktop'>", calls)


if __name__ == "__main__":
    unittest.main(verbosity=2)
