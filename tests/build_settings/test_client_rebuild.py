"""scripts/build.sh builds the web client again only when what goes into it
changed. Its build settings are the TOLVAR_* variables its sources and build
code read; a setting of the local service alone (the assistant's address, the
port) leaves the built client as it is, while a setting the client is built
with builds it again, and so does going back.

build.sh runs from a copy of its tree with a small client whose build (npm)
only notes that it ran, and with the C++ build and the packages left out."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))

NPM = """#!/bin/sh
# npm run --silent build, as the web client's: dist/ for the settings given.
echo "$TOLVAR_API_BASE_URL $TOLVAR_TILE_URL" >> "$BUILDS"
mkdir -p ../dist
echo "<p>$TOLVAR_API_BASE_URL $TOLVAR_TILE_URL</p>" > ../dist/index.html
"""


class ClientRebuild(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvar-rebuild-")
        self.addCleanup(self.tmp.cleanup)
        tree = self.tree = os.path.join(self.tmp.name, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy(os.path.join(ROOT, "scripts", "build.sh"), os.path.join(tree, "scripts", "build.sh"))
        os.makedirs(os.path.join(tree, "web"))
        shutil.copy(os.path.join(ROOT, "web", "service-port.json"), os.path.join(tree, "web", "service-port.json"))
        self.write("scripts/deps.sh", "#!/bin/sh\n", executable=True)
        self.write("web/src/api.ts", "export const base = import.meta.env.TOLVAR_API_BASE_URL;\n")
        self.write("web/build-tools/tiles.ts", "export const tiles = process.env.TOLVAR_TILE_URL;\n")
        self.write("web/package.json", "{}\n")
        bin_dir = os.path.join(self.tmp.name, "bin")
        self.write("../bin/npm", NPM, executable=True)
        self.write("../bin/cmake", "#!/bin/sh\n", executable=True)
        self.builds = os.path.join(self.tmp.name, "builds")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TOLVAR_")}
        self.env.update(PATH=f"{bin_dir}:{os.environ['PATH']}", BUILDS=self.builds)

    def write(self, relative, text, executable=False):
        path = os.path.join(self.tree, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if executable:
            os.chmod(path, 0o755)

    def build_count(self):
        if not os.path.exists(self.builds):
            return 0
        with open(self.builds) as f:
            return len(f.readlines())

    def test_only_the_clients_own_settings_build_it_again(self):
        # Starts one after the other: the settings, and whether the client is built.
        starts = [
            ({}, True),
            ({}, False),
            ({"TOLVAR_ASSISTANT_URL": "http://127.0.0.1:9/assistant"}, False),
            ({"TOLVAR_SERVICE_PORT": "8795"}, False),
            ({}, False),
            ({"TOLVAR_TILE_URL": "https://tiles.example/{z}/{x}/{y}.png"}, True),
            ({}, True),
            ({"TOLVAR_API_BASE_URL": "http://127.0.0.1:8795/api"}, True),
            ({"TOLVAR_API_BASE_URL": "http://127.0.0.1:8795/api", "TOLVAR_ASSISTANT_URL": "http://x.example"}, False),
        ]
        for index, (settings, rebuilt) in enumerate(starts):
            with self.subTest(start=index, settings=settings):
                before = self.build_count()
                done = subprocess.run(["bash", os.path.join(self.tree, "scripts", "build.sh")], cwd=self.tree,
                                      env=dict(self.env, **settings), capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(self.build_count() - before, 1 if rebuilt else 0, done.stdout + done.stderr)
                if not rebuilt:
                    self.assertIn("Web client unchanged, not rebuilt", done.stdout)

    def test_the_default_port_is_read_from_its_one_file(self):
        # The client is built for the local service on the default port, and
        # again when that default changes.
        for port, rebuilt in (("8787", True), ("8787", False), ("8790", True)):
            with self.subTest(port=port):
                self.write("web/service-port.json", f"{port}\n")
                before = self.build_count()
                done = subprocess.run(["bash", os.path.join(self.tree, "scripts", "build.sh")], cwd=self.tree,
                                      env=self.env, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(self.build_count() - before, 1 if rebuilt else 0, done.stdout + done.stderr)
                with open(self.builds) as f:
                    self.assertEqual(f.readlines()[-1].split()[0], f"http://127.0.0.1:{port}/api")


if __name__ == "__main__":
    unittest.main(verbosity=2)
