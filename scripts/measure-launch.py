#!/usr/bin/env python3
"""Time from the start command to Tolvar's window on screen, the local
service's start included: the installed `tolvar` launcher (installed into a
temporary DESTDIR from build/) beside `scripts/run.sh` with nothing to build
(its second start), taking turns.

    xvfb-run -a dbus-run-session -- python3 scripts/measure-launch.py [--rounds N]

Build first with the settings run.sh is given here (TOLVAR_API_BASE_URL,
TOLVAR_FIREBASE_AUTH_DOMAIN, TOLVAR_SERVICE_PORT from the environment), so
that run.sh's build step finds nothing to do; its first round is not counted.
Note that run.sh builds build/ without the tests (scripts/build.sh)."""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
from harness import request_close, windows  # noqa: E402

TITLE = "Tolvar AI"


def main_window():
    found = [w for w in windows() if w[1] == TITLE and w[3] > 1]
    return found[0] if found else None


def one_start(command, env):
    """Seconds from the command's start to its window; the window is then closed."""
    log = tempfile.TemporaryFile()
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        while True:
            window = main_window()
            if window:
                seconds = time.monotonic() - start
                break
            if proc.poll() is not None:
                log.seek(0)
                raise RuntimeError(f"{command[0]} ended without a window: {log.read().decode(errors='replace')}")
            if time.monotonic() - start > 300:
                raise RuntimeError(f"{command[0]}: no window within 300 s")
            time.sleep(0.02)
        request_close(window[0])
        proc.wait(60)
        return seconds
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tolvar-launch-") as tmp:
        root = os.path.join(tmp, "root")
        subprocess.run(["cmake", "--install", os.path.join(ROOT, "build"), "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
                   NO_AT_BRIDGE="1")
        env.pop("FW_WEBVIEW_AUTOMATION", None)
        commands = {"installed tolvar": [os.path.join(root, "usr", "bin", "tolvar")],
                    "scripts/run.sh (second start)": [os.path.join(ROOT, "scripts", "run.sh")]}
        one_start(commands["scripts/run.sh (second start)"], env)  # builds what the settings differ in
        times = {name: [] for name in commands}
        for _ in range(args.rounds):
            for name, command in commands.items():
                times[name].append(one_start(command, env))
        for name, values in times.items():
            print(f"{name}: median {statistics.median(values):.2f} s "
                  f"(min {min(values):.2f}, max {max(values):.2f}; {', '.join(f'{v:.2f}' for v in values)})")


if __name__ == "__main__":
    main()
