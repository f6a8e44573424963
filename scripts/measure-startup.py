#!/usr/bin/env python3
"""Measures process start → page loaded and the memory (PSS) of the program's
processes over several runs. Runs itself under its own X display and session
bus when none is given:

    python3 scripts/measure-startup.py [runs]
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

if "MEASURE_INNER" not in os.environ:
    env = dict(os.environ, MEASURE_INNER="1", NO_AT_BRIDGE="1")
    sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--",
                              sys.executable, __file__, *sys.argv[1:]], env=env))

from harness import Program, wait_for  # noqa: E402

PROGRAM = os.path.join(ROOT, "build", "src", "tolvar")
CLK_TCK = os.sysconf("SC_CLK_TCK")


def boot_time():
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("btime"):
                return int(line.split()[1])
    raise RuntimeError("no btime")


def start_epoch_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (boot_time() + int(fields[19]) / CLK_TCK) * 1000


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    kids = [int(p) for p in out.split()]
    return kids + [g for k in kids for g in children(k)]


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    loads, ready, totals = [], [], []
    per_process = {}
    for _ in range(runs):
        app = Program(PROGRAM)
        try:
            app.wait_loaded()
            pid = wait_for(lambda: subprocess.run(["pgrep", "-n", "-f", PROGRAM], capture_output=True,
                                                  text=True).stdout.strip(), what="program pid")
            pid = int(pid)
            timing = app.script("return [performance.timing.domContentLoadedEventEnd, performance.timing.loadEventEnd]")
            started = start_epoch_ms(pid)
            ready.append(timing[0] - started)
            loads.append(timing[1] - started)
            time.sleep(2)  # let the page settle before reading memory
            procs = [pid] + children(pid)
            total = 0
            for p in procs:
                kib = pss_kib(p)
                total += kib
                per_process.setdefault(name(p), []).append(kib)
            totals.append(total)
        finally:
            app.close()
    print(f"runs: {runs}")
    print(f"process start → document ready: median {statistics.median(ready):.0f} ms")
    print(f"process start → load finished: median {statistics.median(loads):.0f} ms "
          f"(min {min(loads):.0f}, max {max(loads):.0f}); clock resolution {1000 / CLK_TCK:.0f} ms")
    for proc, values in sorted(per_process.items()):
        print(f"PSS {proc}: median {statistics.median(values) / 1024:.1f} MiB")
    print(f"PSS all processes: median {statistics.median(totals) / 1024:.1f} MiB")


main()
