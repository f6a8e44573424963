#!/usr/bin/env python3
"""Measures a start of the program as a user meets it, beside references on
the same files: Chromium in app mode (its own window without the browser's
bars; web/scripts/measure-chromium-start.ts) and a bare WebKitGTK window
showing the built files from disk (bench/bare-webview). Per start:

  start → loaded       process start to the page's load event
  start → first paint  process start to the page's first contentful paint
  start → home ready   process start to the last of the start's service
                       replies, on home (signed in; the program and Chromium)
  PSS after start      all the processes' memory 2 s after that (the bare
                       window: after its first paint)
  PSS every screen     the same after visiting every screen of the sidebar once
  CPU all processes    CPU time up to the first PSS reading

The program and Chromium start signed in: each start gets a profile that a
start of its own signed in (not measured), as a returning user's is. Runs
itself under its own X display and session bus when none is given:

    python3 scripts/measure-startup.py [runs] [--program [LABEL=]PATH]... [--no-bare] [--no-chromium]

Every run starts each program once, in turn (the order rotates from run to
run), so a machine shared with other work slows them alike. The bare window
runs twice: with the engine's default settings ("bare") and with hardware
acceleration off ("bare-never"). --program replaces the program measured
(build/src/tolvar); given more than once, it measures several builds
side by side, e.g. --program before=/tmp/old/build/src/tolvar --program after=build/src/tolvar
(each built for the local service on the same port: the script starts the
test service on the port build/src/client-api records). Medians are printed with the range.
"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
sys.path.insert(0, os.path.join(HERE, "measure"))

from procs import (CLK_TCK, LineChild, children, comm, cpu_seconds, descendants, pss_kib,  # noqa: E402
                   run_under_own_display, start_epoch_ms)

run_under_own_display(__file__)

from harness import Program, wait_for  # noqa: E402
from service import TestService, sign_in  # noqa: E402

PROGRAM = os.path.join(ROOT, "build", "src", "tolvar")
BARE = os.path.join(ROOT, "build", "bench", "bare-webview", "bare_webview")
SETTLE_S = 2  # after the first paint (or home), before memory and CPU time are read
EMAIL = "measure@example.com"
with open(os.path.join(HERE, "measure", "switch-screens.js")) as f:
    SWITCH_JS = f.read()


def parse_args(argv):
    runs, programs, no_bare, no_chromium = 5, [], False, False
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
        elif arg == "--no-chromium":
            no_chromium = True
            i += 1
        elif arg.isdigit():
            runs = int(arg)
            i += 1
        else:
            sys.exit(__doc__)
    return runs, programs or [("tolvar", PROGRAM)], no_bare, no_chromium


PAGE_TIMES = """
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return performance.timing.loadEventEnd > 0 && paint
        ? [performance.timing.loadEventEnd, performance.timeOrigin + paint.startTime] : null;
"""


# Home shown with its data: the time the last of the start's service replies arrived.
HOME_READY = """
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const settled = document.title === 'Home · Tolvar AI'
        && !document.querySelector('#content [aria-busy=true], #content .skeleton');
    if (!settled || !paint || performance.timing.loadEventEnd === 0) return null;
    const replies = performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/'));
    return [performance.timing.loadEventEnd, performance.timeOrigin + paint.startTime,
            performance.timeOrigin + Math.max(...replies.map((e) => e.responseEnd))];
"""


def all_pss(pid):
    procs = [pid] + descendants(pid)
    by_process = {}
    for p in procs:
        by_process[comm(p)] = by_process.get(comm(p), 0) + pss_kib(p)
    return by_process


def measure_bare(path, extra_env):
    """One start of the bare window: {'loaded', 'paint'} in ms from process start,
    {'pss'} in KiB and {'cpu'} in s over all its processes, and PSS by process."""
    app = Program(path, extra_env=extra_env)
    try:
        pid = wait_for(lambda: children(app.driver.pid), what="program pid")[0]
        started = start_epoch_ms(pid)
        loaded, painted = wait_for(lambda: app.script(PAGE_TIMES), timeout=60, what="load and first paint")
        time.sleep(SETTLE_S)
        by_process = all_pss(pid)
        return ({"loaded": loaded - started, "paint": painted - started,
                 "pss": sum(by_process.values()),
                 "cpu": sum(cpu_seconds(p) for p in [pid] + descendants(pid))}, by_process)
    finally:
        app.close()


def visit_every_screen(script_async):
    times = script_async(SWITCH_JS + "\nconst done = arguments[arguments.length - 1];"
                         "switchScreens(8, 0).then(done, (e) => done({error: String(e)}));")
    if isinstance(times, dict):
        raise RuntimeError(times["error"])


def measure_program(path, service):
    """One signed-in start of the program on a profile that a start of its own signed in."""
    with tempfile.TemporaryDirectory(prefix="tolvar-measure-", ignore_cleanup_errors=True) as home:
        env = {"XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
        app = Program(path, extra_env=env)
        try:
            app.wait_loaded()
            sign_in(app, service, EMAIL)
            time.sleep(2)  # the engine writes the page's storage to disk shortly after
        finally:
            app.close()
        app = Program(path, extra_env=env)
        try:
            pid = wait_for(lambda: children(app.driver.pid), what="program pid")[0]
            started = start_epoch_ms(pid)
            loaded, painted, home_ready = wait_for(lambda: app.script(HOME_READY), timeout=60,
                                                   what="home with its data (a signed-in start)")
            time.sleep(SETTLE_S)
            by_process = all_pss(pid)
            cpu = sum(cpu_seconds(p) for p in [pid] + descendants(pid))
            visit_every_screen(app.async_script)
            time.sleep(SETTLE_S)
            visited = sum(all_pss(pid).values())
            return ({"loaded": loaded - started, "paint": painted - started, "home": home_ready - started,
                     "pss": sum(by_process.values()), "visited": visited, "cpu": cpu}, by_process)
        finally:
            app.close()


class ChromiumSide(LineChild):
    """Chromium in app mode on the built files (web/scripts/measure-chromium-start.ts)."""

    def __init__(self, dist):
        super().__init__(["scripts/measure-chromium-start.ts", "--dist", dist])

    def measure(self):
        with tempfile.TemporaryDirectory(prefix="chromium-measure-", ignore_cleanup_errors=True) as profile:
            try:
                figures = self.ask(f"start {profile}")
                pid = figures["pid"]
                started = start_epoch_ms(pid)
                time.sleep(SETTLE_S)
                by_process = all_pss(pid)
                cpu = sum(cpu_seconds(p) for p in [pid] + descendants(pid))
                self.ask("visit")
                time.sleep(SETTLE_S)
                visited = sum(all_pss(pid).values())
            finally:
                self.ask("stop")
        return ({"loaded": figures["loaded"] - started, "paint": figures["paint"] - started,
                 "home": figures["home"] - started, "pss": sum(by_process.values()), "visited": visited,
                 "cpu": cpu}, by_process)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    runs, programs, no_bare, no_chromium = parse_args(sys.argv[1:])
    configs = [(label, "program", path, {}) for label, path in programs]
    refs = ([] if no_chromium else ["chromium-app"]) + ([] if no_bare else ["bare", "bare-never"])
    if not no_chromium:
        configs.append(("chromium-app", "chromium", None, {}))
    if not no_bare:
        configs += [("bare", "bare", BARE, {"FW_WEBVIEW_HARDWARE_ACCELERATION": ""}),
                    ("bare-never", "bare", BARE, {"FW_WEBVIEW_HARDWARE_ACCELERATION": "off"})]
    for label, kind, path, _ in configs:
        if path and not os.access(path, os.X_OK):
            sys.exit(f"{label}: {path} is not built (scripts/build.sh --tests builds both)")
    service = TestService()
    chromium = None
    try:
        service.control("/seed", {"users": [{"email": EMAIL, "firstName": "Grace", "lastName": "Hopper",
                                             "username": "grace", "timezone": "UTC"}]})
        if not no_chromium:
            chromium = ChromiumSide(os.path.join(ROOT, "dist"))
        figures = {label: [] for label, _, _, _ in configs}
        per_process = {label: {} for label, _, _, _ in configs}
        for run in range(runs):
            turn = configs[run % len(configs):] + configs[:run % len(configs)]
            for label, kind, path, extra_env in turn:
                if kind == "program":
                    values, by_process = measure_program(path, service)
                elif kind == "chromium":
                    values, by_process = chromium.measure()
                else:
                    values, by_process = measure_bare(path, extra_env)
                figures[label].append(values)
                for proc, kib in by_process.items():
                    per_process[label].setdefault(proc, []).append(kib)
                print(f"  run {run + 1} {label}: " + ", ".join(f"{k} {v:.0f}" for k, v in values.items()
                                                                if k != "cpu"), file=sys.stderr)
    finally:
        if chromium:
            chromium.close()
        service.stop()

    def median(label, key):
        values = [v[key] for v in figures[label] if key in v]
        return statistics.median(values) if values else None

    print(f"runs: {runs} each, interleaved; medians; clock resolution {1000 / CLK_TCK:.0f} ms; "
          f"memory and CPU read {SETTLE_S} s after home (the bare window: after its first paint)")
    rows = [("start → loaded", "loaded", "{:.0f} ms", 1),
            ("start → first paint", "paint", "{:.0f} ms", 1),
            ("start → home ready", "home", "{:.0f} ms", 1),
            ("PSS all processes after start", "pss", "{:.1f} MiB", 1 / 1024),
            ("PSS after visiting every screen", "visited", "{:.1f} MiB", 1 / 1024),
            ("CPU all processes after start", "cpu", "{:.2f} s", 1)]
    width = max(len(label) for label, _, _, _ in configs)
    for title, key, fmt, scale in rows:
        print(f"{title}:")
        for label, _, _, _ in configs:
            value = median(label, key)
            if value is None:
                continue
            values = [v[key] for v in figures[label] if key in v]
            spread = f"({fmt.format(min(values) * scale)} … {fmt.format(max(values) * scale)})"
            ratios = "  ".join(f"{value / median(base, key):.2f}× {base}"
                               for base in refs if base != label and median(base, key))
            print(f"  {label:<{width}}  {fmt.format(value * scale):>10}  {spread:<24}  {ratios}")
    print("PSS by process after start:")
    for label, _, _, _ in configs:
        parts = ", ".join(f"{proc} {statistics.median(v) / 1024:.1f}"
                          for proc, v in sorted(per_process[label].items()))
        print(f"  {label:<{width}}  {parts} (MiB)")


main()
