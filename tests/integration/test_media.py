"""The microphone: the app's page in the main window records sound (from the
engine's stand-in devices under automation); nothing else may capture."""
import unittest

from harness import Program, start_remote_server, wait_for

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


class Microphone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = start_remote_server()
        cls.app = Program()
        cls.app.wait_loaded()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.server.shutdown()

    def setUp(self):
        if not self.app.switch_to_main_window():
            self.fail("no main window")

    def test_the_main_window_records_sound(self):
        result = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const type = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/ogg;codecs=opus']
              .find(t => MediaRecorder.isTypeSupported(t)) || '';
            navigator.mediaDevices.getUserMedia({audio: true}).then(stream => {
              const recorder = new MediaRecorder(stream, type ? {mimeType: type} : undefined);
              const chunks = [];
              // The engine's recording pipeline may take long to start on a
              // busy machine: record until the first data arrives, then stop.
              let asking = null;
              recorder.ondataavailable = e => {
                chunks.push(e.data);
                if (e.data.size > 0 && recorder.state === 'recording') recorder.stop();
              };
              recorder.onstop = () => {
                clearInterval(asking);
                stream.getTracks().forEach(t => t.stop());
                const blob = new Blob(chunks, {type: recorder.mimeType || 'audio/webm'});
                done({secure: isSecureContext, type: type, size: blob.size, blobType: blob.type});
              };
              recorder.start();
              asking = setInterval(() => { if (recorder.state === 'recording') recorder.requestData(); }, 200);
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
        with self.app.remote_frame(f"https://127.0.0.1:{self.server.server_address[1]}/frame"):
            wait_for(lambda: self.app.script("return document.readyState") == "complete", what="the frame's page")
            self.assertIn(self.app.async_script(CAPTURE, "user", {"audio": True}),
                          ["NotAllowedError", "SecurityError", "no media devices"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
