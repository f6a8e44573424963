"""The assistant chat in the real program: a typed message gets its reply, and
a spoken one goes through the desktop's recogniser (the web view's stand-in
microphone under automation, the service's transcription) to one transcription
and one message, with the test service on the port the client was built with."""
import os
import tempfile
import time
import unittest

from harness import Program, wait_for
from service import TestService, sign_in

EMAIL = "grace@example.com"
SPOKEN = "Remember to call the dentist tomorrow"

# Types into the composer as a user would: React reads the native setter's value.
TYPE = """
  const [text] = arguments;
  const box = document.querySelector('textarea[aria-label="Message Tolvar"]');
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  box.focus();
  setter.call(box, text);
  box.dispatchEvent(new Event('input', { bubbles: true }));
"""

BUBBLES = "return [...document.querySelectorAll('.bubble:not(.typing)')].map((b) => b.innerText)"
LABEL = "return document.querySelector('.voice-label').textContent"


class Chat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = TestService()
        cls.app = None
        cls.data = tempfile.TemporaryDirectory(prefix="tolvar-chat-")
        try:
            cls.service.control("/seed", {"users": [{"email": EMAIL, "firstName": "Grace", "lastName": "Hopper",
                                                     "username": "grace", "timezone": "UTC"}]})
            cls.service.control("/config", {"transcriptText": SPOKEN})
            cls.app = Program(extra_env={"XDG_DATA_HOME": os.path.join(cls.data.name, "data"),
                                         "XDG_CACHE_HOME": os.path.join(cls.data.name, "cache")})
            cls.app.wait_loaded()
            sign_in(cls.app, cls.service, EMAIL)
            cls.app.navigate("app://localhost/chat")
            cls.app.wait_loaded()
            wait_for(lambda: cls.app.script("return !!document.querySelector('.composer')"), timeout=30,
                     what="the chat page")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.app:
            cls.app.close()
        cls.service.stop()
        cls.data.cleanup()

    def posts(self, path):
        return [body for method, p, body, _ in self.service.requests() if method == "POST" and p == path]

    def test_1_a_typed_message_gets_its_reply(self):
        self.app.script(TYPE, "What is on today?")
        self.app.script("document.querySelector('button[aria-label=\"Send\"]').click()")
        wait_for(lambda: len(self.app.script(BUBBLES)) >= 2, timeout=20, what="the reply bubble")
        bubbles = self.app.script(BUBBLES)
        self.assertEqual(bubbles[0], "What is on today?")
        self.assertIn("What is on today?", bubbles[1])
        self.assertEqual(self.posts("/chat"), [{"message": "What is on today?"}])

    def test_2_a_spoken_message_is_transcribed_once_and_sent_once(self):
        before = len(self.app.script(BUBBLES))
        mic = "document.querySelector('button[aria-label=\"Tap to speak to Tolvar\"], button[aria-label=\"Listening\"]')"
        # The desktop has no recogniser of its own: the page's own recogniser records and has the service transcribe.
        self.assertTrue(self.app.script("return typeof window.SpeechRecognition === 'function'"))
        self.app.script(f"{mic}.click()")
        wait_for(lambda: self.app.script(f"return {mic}.getAttribute('aria-label')") == "Listening", timeout=15,
                 what="the microphone to listen")
        # Let the stand-in device speak for a moment, then end the utterance; while
        # the service transcribes, the page says so and the microphone waits.
        self.service.control("/rules", {"method": "POST", "path": "/transcribe", "delayMs": 2500, "times": 1})
        time.sleep(1.5)
        self.app.script(f"{mic}.click()")
        wait_for(lambda: self.app.script(LABEL) == "Transcribing…", timeout=15, what="the transcribing label")
        self.assertTrue(self.app.script(f"return {mic}.disabled"))
        wait_for(lambda: len(self.app.script(BUBBLES)) >= before + 2, timeout=30, what="the spoken message's reply")
        bubbles = self.app.script(BUBBLES)
        self.assertEqual(bubbles[before], SPOKEN)
        self.assertIn(SPOKEN, bubbles[before + 1])
        uploads = self.posts("/transcribe")
        self.assertEqual(len(uploads), 1)
        parts = [part["name"] for part in uploads[0]["parts"]]
        self.assertEqual(parts[0], "audio")
        self.assertGreater(uploads[0]["parts"][0]["size"], 0)
        self.assertEqual(self.posts("/chat")[-1], {"message": SPOKEN})
        self.assertEqual(len(self.posts("/chat")), 2)

    def test_3_one_press_ends_by_itself_on_the_stand_in_device(self):
        # Whatever the stand-in device plays, nobody speaks above its level: the
        # recording ends on its own, long before the one-minute limit.
        before = len(self.app.script(BUBBLES))
        mic = "document.querySelector('.voice-btn')"
        self.app.script(f"{mic}.click()")
        wait_for(lambda: self.app.script(LABEL) == "Listening… speak now", timeout=15, what="the microphone to listen")
        wait_for(lambda: len(self.app.script(BUBBLES)) >= before + 2, timeout=30, what="the reply without a second press")
        self.assertEqual(len(self.posts("/transcribe")), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
