"""The microphone: the app's page in the main window records sound (from the
engine's stand-in devices under automation); nothing else may capture."""
import http.server
import threading
import unittest

from harness import Program, wait_for

# Asks for capture with the given constraints; answers the error's name, or
# 'granted' (and ends the capture).
CAPTURE = """
    const done = arguments[arguments.length - 1];
    const [kind, constraints] = [arguments[0], arguments[1]];
    if (!navigator.mediaDevices) { done('no media devices'); return; }
    const ask = kind === 'display' ? navigator.mediaDevices.getDisplayMedia(constraints)
                                   : navigator.mediaDevices.getUserMedia(constraints);
    ask.then(s => { s.getTracks().forEach(t => t.stop()); done('granted'); }, e => done(e.name));
"""


class RemotePage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802
        body = b"<!doctype html><title>remote</title><p>remote page</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Microphone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RemotePage)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.server.shutdown()

    def setUp(self):
        for handle in self.app.window_handles():
            self.app.switch_to_window(handle)
            if self.app.script("return window.opener === null"):
                return
        self.fail("no main window")

    def test_the_main_window_records_a_second_of_sound(self):
        result = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const type = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/ogg;codecs=opus']
              .find(t => MediaRecorder.isTypeSupported(t)) || '';
            navigator.mediaDevices.getUserMedia({audio: true}).then(stream => {
              const recorder = new MediaRecorder(stream, type ? {mimeType: type} : undefined);
              const chunks = [];
              recorder.ondataavailable = e => chunks.push(e.data);
              recorder.onstop = () => {
                stream.getTracks().forEach(t => t.stop());
                const blob = new Blob(chunks, {type: recorder.mimeType || 'audio/webm'});
                done({secure: isSecureContext, type: type, size: blob.size, blobType: blob.type});
              };
              recorder.start();
              setTimeout(() => recorder.stop(), 1000);
            }, e => done({error: e.name + ': ' + e.message}));
        """)
        self.assertNotIn("error", result, result)
        self.assertTrue(result["secure"])
        self.assertTrue(result["type"].startswith("audio/"), result)
        self.assertTrue(result["blobType"].startswith("audio/"), result)
        self.assertGreater(result["size"], 0)

    # Under the automation switch the engine answers the capture requests of
    # the pages it drives itself, without asking the shell (it grants them),
    # so the shell's refusals of video, screens and sign-in windows cannot be
    # seen here; what the engine refuses before that point can.
    def test_a_remote_frame_is_refused(self):
        url = f"http://127.0.0.1:{self.server.server_address[1]}/frame"
        self.app.script("""
            const f = document.createElement('iframe'); f.src = arguments[0]; f.id = 'remote';
            document.body.appendChild(f);
        """, url)
        wait_for(lambda: self.app.script(
            "const f = document.getElementById('remote');"
            "try { return f.contentDocument === null; } catch (e) { return true; }"), what="remote frame to load")
        self.app.switch_to_frame(0)
        try:
            wait_for(lambda: self.app.script("return document.readyState") == "complete", what="the frame's page")
            self.assertIn(self.app.async_script(CAPTURE, "user", {"audio": True}),
                          ["NotAllowedError", "SecurityError", "no media devices"])
        finally:
            self.app._call("POST", f"/session/{self.app.session}/frame/parent", {})
            self.app.script("document.getElementById('remote').remove()")


if __name__ == "__main__":
    unittest.main(verbosity=2)
