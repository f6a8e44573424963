"""The web views' hardware acceleration policy in the real program.

Xvfb has no GPU: its GL renderer is Mesa's software rasteriser, so the
program's web process paints without the engine's GL compositor (whose
threads, the compositor's and llvmpipe's, would show in the process), unless
FW_WEBVIEW_HARDWARE_ACCELERATION=on keeps the engine's default. Where it
paints on the CPU, every page's root element says so with a class.
"""
import os
import subprocess
import unittest

from harness import Program, wait_for

COMPOSITOR_THREADS = ("llvmpipe", "eadedCompositor")  # comm names are cut to 15 bytes
SOFTWARE_MARK = "return document.documentElement.classList.contains('fw-software-rendering')"


def descendants(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    kids = [int(p) for p in out.split()]
    return kids + [g for k in kids for g in descendants(k)]


def comm(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


def web_process_threads(app):
    """Thread names of the program's web processes (none while there is none)."""
    names = []
    for pid in descendants(app.driver.pid):
        if comm(f"/proc/{pid}/comm").startswith("WebKitWebProces"):
            try:
                tasks = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            names += [comm(f"/proc/{pid}/task/{t}/comm") for t in tasks]
    return names


def composites_with_gl(names):
    return any(n.startswith(COMPOSITOR_THREADS) for n in names)


class RenderPolicy(unittest.TestCase):
    def painted(self, app):
        """Loads the start page and waits until the client has rendered and painted."""
        app.navigate("app://localhost/")
        app.wait_loaded()
        wait_for(lambda: app.script("return !!document.getElementById('root')?.firstElementChild"),
                 what="the client to render")
        app.async_script("""const done = arguments[arguments.length - 1];
                            requestAnimationFrame(() => requestAnimationFrame(() => done(true)));""")
        return wait_for(lambda: web_process_threads(app), what="the web process")

    def test_software_display_paints_without_the_gl_compositor(self):
        app = Program()
        try:
            self.painted(app)
            # Scroll and resize work too, so a compositor would have started by now.
            app.script("window.scrollTo(0, 200); document.body.style.minHeight = '3000px';")
            app.async_script("""const done = arguments[arguments.length - 1];
                                requestAnimationFrame(() => requestAnimationFrame(() => done(true)));""")
            names = web_process_threads(app)
            self.assertTrue(names)
            self.assertFalse(composites_with_gl(names), sorted(set(names)))
            # The page is told, so that its stylesheet can pick the cheap effects.
            self.assertTrue(app.script(SOFTWARE_MARK))
        finally:
            app.close()

    def test_variable_keeps_the_engines_default(self):
        app = Program(extra_env={"FW_WEBVIEW_HARDWARE_ACCELERATION": "on"})
        try:
            self.painted(app)
            wait_for(lambda: composites_with_gl(web_process_threads(app)),
                     what="the engine's GL compositor in the web process")
            self.assertFalse(app.script(SOFTWARE_MARK))
        finally:
            app.close()

    def test_forced_off_marks_every_new_document(self):
        app = Program(extra_env={"FW_WEBVIEW_HARDWARE_ACCELERATION": "off"})
        try:
            self.painted(app)
            self.assertTrue(app.script(SOFTWARE_MARK))
            app.navigate("app://localhost/tasks")
            app.wait_loaded()
            self.assertTrue(app.script(SOFTWARE_MARK))
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
