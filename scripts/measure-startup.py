#!/usr/bin/env python3
"""Measures process start → page loaded, process start → first paint (the
page's first contentful paint), the memory (PSS) and the CPU time of the
program's processes, side by side with a bare WebKitGTK window that shows the
same built files from disk (bench/bare-webview), and prints each figure's
ratio to the bare window's. Runs itself under its own X display and session
bus when none is given:

    python3 scripts/measure-startup.py [runs] [--program [LABEL=]PATH]... [--no-bare]

Every run starts each program once, in turn (the order rotates from run to
run), so a machine shared with other work slows them alike. The bare window
runs twice: with the engine's default settings ("bare") and with hardware
acceleration off ("bare-never"). --program replaces the program measured
(build/src/tolvar); given more than once, it measures several builds
side by side, e.g. --program before=/tmp/old/tolvar --program after=build/src/tolvar;
--no-bare leaves the bare window out. Medians are printed with the range.
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
sys.path.insert(0, os.path.join(HERE, "measure"))

from procs import (CLK_TCK, children, comm, cpu_seconds, descendants, pss_kib,  # noqa: E402
                   run_under_own_display, start_epoch_ms)

run_under_own_display(__file__)

from harness import Program, wait_for  # noqa: E402

PROGRAM = os.path.join(ROOT, "build", "src", "tolvar")
BARE = os.path.join(ROOT, "build", "bench", "bare-webview", "bare_webview")
SETTLE_S = 2  # after the first paint, before memory and CPU time are read


def parse_args(argv):
    runs, programs, no_bare = 5, [], False
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--program" and i + 1 < len(argv):
            label, _, path = argv[i + 1].rpartition("=")
            programs.append((label or os.path.basename(path), os.path.abspath(path)))
            i += 2
        elif arg == "--no-bare":
            no_bare = True
            i += 1
        elif arg.isdigit():
            runs = int(arg)
            i += 1
        else:
            sys.exit(__doc__)
    return runs, programs or [("tolvar", PROGRAM)], no_bare


PAGE_TIMES = """
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return performance.timing.loadEventEnd > 0 && paint
        ? [performance.timing.loadEventEnd, performance.timeOrigin + paint.startTime] : null;
"""


def measure_once(path, extra_env):
    """One start of one program: {'loaded', 'paint'} in ms from process start,
    {'pss'} in KiB and {'cpu'} in s over all its processes, and PSS by process."""
    app = Program(path, extra_env=extra_env)
    try:
        pid = wait_for(lambda: children(app.driver.pid), what="program pid")[0]
        started = start_epoch_ms(pid)
        loaded, painted = wait_for(lambda: app.script(PAGE_TIMES), timeout=60, what="load and first paint")
        time.sleep(SETTLE_S)
        procs = [pid] + descendants(pid)
        by_process = {}
        for p in procs:
            by_process[comm(p)] = by_process.get(comm(p), 0) + pss_kib(p)
        return ({"loaded": loaded - started, "paint": painted - started,
                 "pss": sum(by_process.values()), "cpu": sum(cpu_seconds(p) for p in procs)}, by_process)
    finally:
        app.close()


def main():
    runs, programs, no_bare = parse_args(sys.argv[1:])
    configs = [(label, path, {}) for label, path in programs]
    bare_labels = [] if no_bare else ["bare", "bare-never"]
    if not no_bare:
        configs += [("bare", BARE, {"FW_WEBVIEW_HARDWARE_ACCELERATION": ""}),
                    ("bare-never", BARE, {"FW_WEBVIEW_HARDWARE_ACCELERATION": "off"})]
    for label, path, _ in configs:
        if not os.access(path, os.X_OK):
            sys.exit(f"{label}: {path} is not built (scripts/build.sh --tests builds both)")
    figures = {label: [] for label, _, _ in configs}
    per_process = {label: {} for label, _, _ in configs}
    for run in range(runs):
        turn = configs[run % len(configs):] + configs[:run % len(configs)]
        for label, path, extra_env in turn:
            values, by_process = measure_once(path, extra_env)
            figures[label].append(values)
            for proc, kib in by_process.items():
                per_process[label].setdefault(proc, []).append(kib)

    def median(label, key):
        return statistics.median(v[key] for v in figures[label])

    print(f"runs: {runs} each, interleaved; medians; clock resolution {1000 / CLK_TCK:.0f} ms; "
          f"memory and CPU read {SETTLE_S} s after the first paint")
    rows = [("start → loaded", "loaded", "{:.0f} ms", 1),
            ("start → first paint", "paint", "{:.0f} ms", 1),
            ("PSS all processes", "pss", "{:.1f} MiB", 1 / 1024),
            ("CPU all processes", "cpu", "{:.2f} s", 1)]
    width = max(len(label) for label, _, _ in configs)
    for title, key, fmt, scale in rows:
        print(f"{title}:")
        for label, _, _ in configs:
            value = median(label, key)
            values = [v[key] for v in figures[label]]
            spread = f"({fmt.format(min(values) * scale)} … {fmt.format(max(values) * scale)})"
            ratios = "  ".join(f"{value / median(base, key):.2f}× {base}"
                               for base in bare_labels if base != label and median(base, key))
            print(f"  {label:<{width}}  {fmt.format(value * scale):>10}  {spread:<24}  {ratios}")
    print("PSS by process:")
    for label, _, _ in configs:
        parts = ", ".join(f"{proc} {statistics.median(v) / 1024:.1f}"
                          for proc, v in sorted(per_process[label].items()))
        print(f"  {label:<{width}}  {parts} (MiB)")


main()
