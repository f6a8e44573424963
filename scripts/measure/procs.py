"""Process helpers shared by the measuring scripts: CPU time, start time,
memory and names of a process from /proc, its children, running a script
again under its own X display and session bus, and a helper script spoken to
in lines of JSON."""
import json
import os
import subprocess
import sys
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
HERE = os.path.dirname(os.path.abspath(__file__))


def run_under_own_display(script, accessibility=True):
    """Unless already inside, runs `script` again under xvfb-run and
    dbus-run-session with the same arguments, and exits with its status.

    NO_AT_BRIDGE keeps GTK's own bridge off, but the web engine still starts
    the accessibility bus through the session bus and exposes the page's
    tree on it. With `accessibility` false the session bus starts no
    services, so there is no accessibility bus to reach."""
    if "MEASURE_INNER" in os.environ:
        return
    env = dict(os.environ, MEASURE_INNER="1", NO_AT_BRIDGE="1")
    bus = ["dbus-run-session"]
    if not accessibility:
        bus.append("--config-file=" + os.path.join(HERE, "session-bus-without-accessibility.conf"))
    sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -noreset", *bus, "--",
                              sys.executable, script, *sys.argv[1:]], env=env))


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the process name."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def start_epoch_ms(pid):
    """The process's start as wall-clock milliseconds. The kernel counts it in
    clock ticks since boot; the offset between the boot clock and the wall
    clock is read now (btime in /proc/stat is whole seconds only)."""
    since_boot_s = int(stat_fields(pid)[19]) / CLK_TCK
    offset_s = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
    return (offset_s + since_boot_s) * 1000


def cpu_seconds(pid):
    """User + system CPU time of the process so far; 0 once it has gone."""
    try:
        fields = stat_fields(pid)
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
    except (OSError, IndexError):
        return 0.0


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def descendants(pid):
    kids = children(pid)
    return kids + [g for k in kids for g in descendants(k)]


def comm(pid):
    """The process name, cut to 15 bytes by the kernel."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kib(pid):
    """Proportional set size: each shared page counted once across processes."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class LineChild:
    """A helper script (run by npx tsx in web/) that reads one command a line
    and answers each with one line of JSON; it says "ready" first."""

    def __init__(self, args):
        root = os.path.dirname(os.path.dirname(HERE))
        self.proc = subprocess.Popen(["npx", "tsx", *args], cwd=os.path.join(root, "web"), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, start_new_session=True)
        assert self.read() == "ready"

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f"{self.proc.args[2]} ended")
        return json.loads(line)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.read()

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(30)
        except (OSError, subprocess.TimeoutExpired):
            os.killpg(self.proc.pid, 15)
