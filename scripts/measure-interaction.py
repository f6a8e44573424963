#!/usr/bin/env python3
"""Measures what a user feels after start-up, in the real program under its
own X display (software rendering, as on Xvfb, in most virtual machines and
remote desktops), each figure beside a reference measured in the same run:

  typing    CPU time of one keystroke (web process and UI process, from
            /proc/<pid>/stat) in three fields — the login e-mail, the task
            editor's notes, the Brain Dump note editor — against a plain text
            area in a bare WebKitGTK window (bench/bare-webview, hardware
            acceleration off like the program's on this display); keys come
            from the X server (xdotool), 80 ms apart, as a user types them
  idle      CPU per second of the signed-in program with nothing running: on
            the home and tasks pages, the empty chat, and the splash while
            the start waits for the service
  flight    CPU per second with a focus flight running, on the focus, tasks
            and home pages, beside a bare WebKitGTK window whose page changes
            one clock text a second, and two clocks two frames apart (what the
            tasks page and home change each second)
  switching click on a sidebar link → the screen shown and drawn
            (scripts/measure/switch-screens.js), against the same client in a
            Chromium window on the same display (web/scripts/measure-switch.ts);
            the program's web-process PSS every 50 switches (and again after a
            pause), Chromium's JS heap after a full GC; then the same switches
            in a second program whose script engine makes every collection a
            full one, which shows what of the growth is garbage not yet
            collected

    python3 scripts/measure-interaction.py [--rounds N] [--switches N] [--seconds S] [--skip typing,flight,switching]
                                           [--no-accessibility]

--no-accessibility runs everything on a session bus that cannot start the
accessibility bus, so the engine keeps no accessibility tree (by default it
does, as on a desktop where the bus runs).

The client must be built for the local service (scripts/build.sh --tests,
with TOLVAR_API_BASE_URL unset or a loopback address); the script starts the
test service on the port its build recorded (build/src/client-api).
CPU time, not wall time, is what counts: the machine may be busy with other
work, so program and reference take turns. A figure, not a verdict.
"""
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
sys.path.insert(0, os.path.join(HERE, "measure"))

from procs import LineChild, children, comm, cpu_seconds, descendants, pss_kib, run_under_own_display  # noqa: E402

run_under_own_display(__file__, accessibility="--no-accessibility" not in sys.argv)

from harness import Program, wait_for  # noqa: E402
from service import TestService  # noqa: E402

PROGRAM = os.environ.get("TOLVAR_PROGRAM", os.path.join(ROOT, "build", "src", "tolvar"))
BARE = os.path.join(ROOT, "build", "bench", "bare-webview", "bare_webview")
EMAIL = "measure@example.com"
TEXT = "Draft quarterly report "
KEY_DELAY_MS = 80
with open(os.path.join(HERE, "measure", "switch-screens.js")) as f:
    SWITCH_JS = f.read()


def parse_args(argv):
    opts = {"rounds": 4, "switches": 300, "seconds": 15.0, "skip": set()}
    i = 0
    while i < len(argv):
        key = argv[i].lstrip("-")
        if key in ("rounds", "switches") and i + 1 < len(argv):
            opts[key] = int(argv[i + 1])
        elif key == "seconds" and i + 1 < len(argv):
            opts[key] = float(argv[i + 1])
        elif key == "no-accessibility":
            i += 1
            continue
        elif key == "skip" and i + 1 < len(argv):
            opts["skip"] = set(argv[i + 1].split(","))
        else:
            sys.exit(__doc__)
        i += 2
    return opts


# ---- processes ---------------------------------------------------------------

class Instance:
    """A program (or the bare window) under WebKitWebDriver, with its UI and web processes."""

    def __init__(self, path, extra_env=None):
        self.app = Program(path, extra_env=extra_env)
        self.ui = wait_for(lambda: children(self.app.driver.pid), what="program pid")[0]
        self.app.wait_loaded()
        self.web = wait_for(lambda: [p for p in descendants(self.ui) if comm(p).startswith("WebKitWebProces")],
                            what="web process")
        self.window = wait_for(self._window, what="the program's window")

    def _window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.ui)],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def cpu(self):
        """(web, ui) CPU seconds so far."""
        return sum(cpu_seconds(p) for p in self.web), cpu_seconds(self.ui)

    def web_pss(self):
        return sum(pss_kib(p) for p in self.web) / 1024

    def script(self, source, *args):
        return self.app.script(source, *args)

    def close(self):
        self.app.close()


def cpu_over(inst, seconds):
    """(web, ui) CPU seconds per second of wall time over `seconds` of doing nothing."""
    w0, u0 = inst.cpu()
    t0 = time.monotonic()
    time.sleep(seconds)
    w1, u1 = inst.cpu()
    wall = time.monotonic() - t0
    return (w1 - w0) / wall, (u1 - u0) / wall


# ---- typing -----------------------------------------------------------------

def type_round(inst, selector, idle_s=2.0, settle_s=1.0):
    """Types TEXT into the field `selector`; (web ms, ui ms) per key above the idle
    rate, and how many of the keys arrived in the field."""
    subprocess.run(["xdotool", "windowraise", inst.window, "windowfocus", "--sync", inst.window], check=True)
    inst.script("const f = document.querySelector(arguments[0]); f.focus(); "
                "f.setSelectionRange?.(f.value.length, f.value.length);", selector)
    before_text = inst.script("return document.querySelector(arguments[0]).value", selector)
    # The window's raise and the field's focus styles fade in: let them end
    # before the idle rate is taken, or it counts their frames as idle work.
    time.sleep(settle_s)
    idle_web, idle_ui = cpu_over(inst, idle_s)
    w0, u0 = inst.cpu()
    t0 = time.monotonic()
    subprocess.run(["xdotool", "type", "--delay", str(KEY_DELAY_MS), TEXT], check=True)
    # Keys that the program could not keep up with arrive late: wait for them
    # (or give up after a while), then for the work they started to end.
    value = "return document.querySelector(arguments[0]).value"
    keys = len(TEXT)
    try:
        wait_for(lambda: len(inst.script(value, selector)) >= len(before_text) + keys, timeout=20, interval=0.05,
                 what="the typed keys")
    except AssertionError:
        pass
    time.sleep(settle_s)
    w1, u1 = inst.cpu()
    wall = time.monotonic() - t0
    after_text = inst.script(value, selector)
    arrived = len(after_text) - len(before_text) if after_text.startswith(before_text) else 0
    web_ms = max(0.0, (w1 - w0 - idle_web * wall)) / keys * 1000
    ui_ms = max(0.0, (u1 - u0 - idle_ui * wall)) / keys * 1000
    return web_ms, ui_ms, arrived


def goto(inst, path, ready_js, what):
    """Client-side navigation (no reload) to `path`, then waits for `ready_js`."""
    inst.script("history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", path)
    wait_for(lambda: inst.script(ready_js), timeout=30, what=what)


def sign_in(inst, service):
    session = service.control("/sign-in", {"user": EMAIL})
    u = session["user"]
    inst.script("""
        const [s, u] = arguments;
        localStorage.setItem('tolvar.access', s.accessToken);
        localStorage.setItem('tolvar.refresh', s.refreshToken);
        localStorage.setItem('tolvar.user', JSON.stringify({id: u.id, firstName: u.first_name,
            lastName: u.last_name, email: u.email, timezone: u.timezone, username: u.username, personaId: 1}));
        localStorage.setItem('tolvar.onboarded', '1');
        localStorage.setItem('tolvar.consent.' + u.id, '1');
        localStorage.setItem('tolvar.tz.' + u.id, '1');
        location.assign('/');
    """, session, u)
    wait_for(lambda: inst.script("return !!document.querySelector('.sidebar a.nav-link')"), timeout=60,
             what="the signed-in frame")


FIELDS = [
    # (label, path, selector); the login field is typed before signing in
    ("login e-mail", "/login", "input[type=email]"),
    ("task editor notes", "/tasks/new", 'textarea[placeholder="Anything to remember while working on it"]'),
    ("note editor", "/notes/new", "textarea.dump-body"),
]


def measure_typing(program, bare, service, rounds):
    results = {}
    bare.script("document.body.innerHTML = '<textarea id=\"plain\" style=\"width:640px;height:240px\"></textarea>'")
    bare_rows = []
    for label, path, selector in FIELDS:
        if path == "/login":
            program.script("localStorage.setItem('tolvar.onboarded', '1'); location.assign('/login')")
        elif not program.script("return !!document.querySelector('.sidebar')"):
            sign_in(program, service)
        if path != "/login":
            goto(program, path, f"return !!document.querySelector({json.dumps(selector)})", label)
        wait_for(lambda: program.script(f"return !!document.querySelector({json.dumps(selector)})"),
                 timeout=30, what=label)
        rows = []
        for _ in range(rounds):
            bare_rows.append(type_round(bare, "#plain"))
            rows.append(type_round(program, selector))
        results[label] = rows
    results["plain text area (bare WebKitGTK)"] = bare_rows
    return results


def summarise_typing(results):
    ref = results["plain text area (bare WebKitGTK)"]
    ref_total = statistics.median(w + u for w, u, _ in ref)
    print(f"typing: CPU per keystroke above idle, median of rounds of {len(TEXT)} keys {KEY_DELAY_MS} ms apart "
          f"(web + UI process); keys arrived / sent")
    for label, rows in results.items():
        web = statistics.median(r[0] for r in rows)
        ui = statistics.median(r[1] for r in rows)
        total = statistics.median(r[0] + r[1] for r in rows)
        arrived = sum(r[2] for r in rows)
        ratio = "" if rows is ref else f"  {total / ref_total:.2f}× plain" if ref_total else ""
        print(f"  {label:<34} {web:6.1f} + {ui:5.1f} ms = {total:6.1f} ms   keys {arrived}/{len(TEXT) * len(rows)}{ratio}"
              f"   rounds: {', '.join(f'{w + u:.1f}' for w, u, _ in rows)}")


# ---- idle and flight --------------------------------------------------------

SETTLE_S = 8  # after each change of screen, before CPU time is counted


def splash_cpu(program, service, seconds):
    """CPU per second while the splash stands: the service holds every answer
    back, the page starts again and waits for the session's renewal."""
    service.control("/rules", {"path": "/*", "delayMs": int((SETTLE_S + seconds + 10) * 1000)})
    try:
        program.script("location.reload()")
        wait_for(lambda: program.script("return !!document.querySelector('.splash')"), timeout=30, what="the splash")
        time.sleep(SETTLE_S)
        rates = cpu_over(program, seconds)
        if not program.script("return !!document.querySelector('.splash')"):
            raise RuntimeError("the splash went before its figure was taken")
        return rates
    finally:
        service.control("/rules", method="DELETE")
        wait_for(lambda: program.script("return !!document.querySelector('.sidebar')"), timeout=60,
                 what="the start to end")


def measure_flight(program, service, seconds):
    print(f"CPU per second of wall time over {seconds:.0f} s, {SETTLE_S} s after the screen changed "
          "(share of one core: web + UI process)")

    def show(label, rates):
        web, ui = rates
        print(f"  {label:<34} {web * 100:5.1f} % + {ui * 100:4.1f} % = {(web + ui) * 100:5.1f} %")

    goto(program, "/", "return document.title.startsWith('Home')", "home")
    time.sleep(SETTLE_S)
    show("signed in, home, no flight", cpu_over(program, seconds))
    goto(program, "/tasks", "return document.title.startsWith('Tasks')", "tasks")
    time.sleep(SETTLE_S)
    show("signed in, tasks, no flight", cpu_over(program, seconds))
    goto(program, "/chat", "return !!document.querySelector('.tolvar-orb')", "the empty chat")
    time.sleep(SETTLE_S)
    show("signed in, empty chat", cpu_over(program, seconds))
    show("splash, the start waiting", splash_cpu(program, service, seconds))
    goto(program, "/focus", "return !!document.querySelector('form.plan button[type=submit]')", "the plan form")
    program.script("document.querySelector('form.plan button[type=submit]').click()")
    wait_for(lambda: program.script("return !!document.querySelector('.focus-session')"), timeout=30,
             what="the flight to start")
    time.sleep(SETTLE_S)
    show("flight running, focus page", cpu_over(program, seconds))
    goto(program, "/tasks", "return document.title.startsWith('Tasks')", "tasks")
    time.sleep(SETTLE_S)
    show("flight running, tasks page", cpu_over(program, seconds))
    goto(program, "/", "return document.title.startsWith('Home')", "home")
    time.sleep(SETTLE_S)
    show("flight running, home page", cpu_over(program, seconds))
    measure_bare_clocks(seconds, show)
    # End it, so nothing runs on after this step.
    goto(program, "/focus", "return !!document.querySelector('.focus-session')", "the flight view")
    program.script("[...document.querySelectorAll('.focus-session button')].find(b => b.textContent.includes('End session')).click()")
    wait_for(lambda: program.script("return !!document.querySelector('.dialog .btn-end')"), what="the end dialog")
    program.script("document.querySelector('.dialog .btn-end').click()")
    wait_for(lambda: program.script("return !!document.querySelector('form.plan')"), what="the plan form again")


# The reference for a running flight: the same visible change each second in a
# page of nothing else, so what is left is the engine's own cost of a clock.
CLOCK_PAGE = """
    clearInterval(window.clockTimer);
    const clock = (margin) => `<span style="display:inline-block;width:5ch;margin-left:${margin}px;
        font-variant-numeric:tabular-nums">00:00</span>`;
    document.body.innerHTML = `<p>${clock(0)}</p><div style="height:300px"></div><p>${arguments[0] ? clock(800) : ""}</p>`;
    const [first, second] = document.querySelectorAll("span");
    let seconds = 0;
    window.clockTimer = setInterval(() => {
      seconds += 1;
      const text = `${String(Math.floor(seconds / 60)).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
      first.textContent = text;
      if (second) requestAnimationFrame(() => requestAnimationFrame(() => { second.textContent = text; }));
    }, 1000);
"""


def measure_bare_clocks(seconds, show):
    bare = start_bare()
    try:
        for label, two in (("bare WebKitGTK, one clock", False), ("bare WebKitGTK, two clocks", True)):
            bare.script(CLOCK_PAGE, two)
            time.sleep(SETTLE_S / 2)
            show(label, cpu_over(bare, seconds))
    finally:
        bare.close()


# ---- switching ----------------------------------------------------------------

class ChromiumSide(LineChild):
    def __init__(self):
        super().__init__(["scripts/measure-switch.ts", "--dist", os.path.join(ROOT, "dist")])


def program_switches(program, count, first):
    """`count` switches from route number `first`; their times in ms."""
    times = program.app.async_script(
        SWITCH_JS + "\nconst done = arguments[arguments.length - 1];"
        "switchScreens(arguments[0], arguments[1]).then(done, (e) => done({error: String(e)}));", count, first)
    if isinstance(times, dict):
        raise RuntimeError(times["error"])
    return times


def measure_switching(program, total):
    chromium = ChromiumSide()
    try:
        goto(program, "/", "return document.title.startsWith('Home')", "home")
        batch = 50
        p_times, c_times, p_cpu, pss, heap = [], [], [], {}, {}
        done = 0
        while done < total:
            n = min(batch, total - done)
            c_times += chromium.ask(f"switch {n} {done}")["times"]
            w0, u0 = program.cpu()
            times = program_switches(program, n, done)
            w1, u1 = program.cpu()
            p_times += times
            p_cpu.append(((w1 - w0) / n * 1000, (u1 - u0) / n * 1000))
            done += n
            if done in (50, total):
                time.sleep(2)
                pss[done] = program.web_pss()
                heap[done] = chromium.ask("heap")["heapMiB"]
            else:
                pss[done] = program.web_pss()
        time.sleep(10)
        pss["pause"] = program.web_pss()
    finally:
        chromium.close()
    pm, cm = statistics.median(p_times), statistics.median(c_times)
    print(f"switching screens through the sidebar, {total} switches each, interleaved in batches of {batch}")
    print(f"  program   median {pm:6.1f} ms  mean {statistics.mean(p_times):6.1f} ms  max {max(p_times):6.0f} ms"
          f"  {pm / cm:.2f}× Chromium")
    print(f"  Chromium  median {cm:6.1f} ms  mean {statistics.mean(c_times):6.1f} ms  max {max(c_times):6.0f} ms")
    web = statistics.median(c[0] for c in p_cpu)
    ui = statistics.median(c[1] for c in p_cpu)
    print(f"  program CPU per switch: {web:.0f} + {ui:.0f} ms (web + UI process)")
    print(f"  program web-process PSS: after 50 {pss[50]:.1f} MiB, after {total} {pss[total]:.1f} MiB "
          f"({(pss[total] / pss[50] - 1) * 100:+.1f} %), 10 s later {pss['pause']:.1f} MiB")
    print("  program web-process PSS every 50 switches: "
          + ", ".join(f"{pss[k]:.0f}" for k in sorted(k for k in pss if k != "pause")) + " MiB")
    print(f"  Chromium JS heap after GC: after 50 {heap[50]:.1f} MiB, after {total} {heap[total]:.1f} MiB")


def measure_memory_with_full_collections(service, total):
    """The same switches in a second program whose script engine makes every
    collection a full one (JSC_useGenerationalGC=0): growth that is only
    garbage the engine has not yet collected does not show there."""
    program = start_program({"JSC_useGenerationalGC": "0"})
    try:
        sign_in(program, service)
        goto(program, "/", "return document.title.startsWith('Home')", "home")
        pss, done = {}, 0
        while done < total:
            n = min(50, total - done)
            program_switches(program, n, done)
            done += n
            if done in (50, total):
                time.sleep(2)
                pss[done] = program.web_pss()
    finally:
        program.close()
    print(f"  the same switches with every collection of the script engine a full one: PSS after 50 "
          f"{pss[50]:.1f} MiB, after {total} {pss[total]:.1f} MiB ({(pss[total] / pss[50] - 1) * 100:+.1f} %)")


def start_program(extra_env=None):
    """The program, on its first page (the intro, nobody signed in)."""
    program = Instance(PROGRAM, extra_env)
    try:
        wait_for(lambda: program.script("return location.pathname") == "/welcome", timeout=30,
                 what="the first page to reach the intro")
    except BaseException:
        program.close()
        raise
    return program


def start_bare():
    """The bare WebKitGTK window on an empty page, hardware acceleration off like the program's here."""
    bare = Instance(BARE, {"FW_WEBVIEW_HARDWARE_ACCELERATION": "off"})
    try:
        bare.app.navigate("about:blank")
    except BaseException:
        bare.close()
        raise
    return bare


def main():
    sys.stdout.reconfigure(line_buffering=True)
    opts = parse_args(sys.argv[1:])
    for path in (PROGRAM, BARE):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is not built (scripts/build.sh --tests builds both)")
    service = TestService()
    program = bare = None
    try:
        service.control("/seed", {"users": [{"email": EMAIL, "firstName": "Grace", "lastName": "Hopper",
                                             "username": "grace", "timezone": "UTC"}]})
        program = start_program()
        bus = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], capture_output=True, text=True).stdout
        print("accessibility bus:", "running" if "unix:" in bus else "none")
        if "typing" not in opts["skip"]:
            bare = start_bare()
            summarise_typing(measure_typing(program, bare, service, opts["rounds"]))
            bare.close()
            bare = None
        if not program.script("return !!document.querySelector('.sidebar')"):
            sign_in(program, service)
        if "flight" not in opts["skip"]:
            measure_flight(program, service, opts["seconds"])
        if "switching" not in opts["skip"]:
            measure_switching(program, opts["switches"])
            program.close()
            program = None
            measure_memory_with_full_collections(service, opts["switches"])
    finally:
        for inst in (program, bare):
            if inst:
                inst.close()
        service.stop()


main()
