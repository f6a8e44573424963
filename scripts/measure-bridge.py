#!/usr/bin/env python3
"""Measures bridge round trips from the main window's page to the native side
and back: sequential calls, and calls in flight together. Runs itself under
its own X display and session bus:

    python3 scripts/measure-bridge.py [calls]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

if "MEASURE_INNER" not in os.environ:
    env = dict(os.environ, MEASURE_INNER="1", NO_AT_BRIDGE="1")
    sys.exit(subprocess.call(["xvfb-run", "-a", "dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]],
                             env=env))

from harness import Program  # noqa: E402

calls = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
app = Program(os.path.join(ROOT, "build", "src", "tolvar"))
try:
    app.wait_loaded()
    result = app.async_script("""
        const done = arguments[arguments.length - 1];
        const n = arguments[0];
        const call = () => window.__FW__.invoke('plugin:notification|is_permission_granted');
        (async () => {
          for (let i = 0; i < 50; i++) await call();          // warm-up
          let t = performance.now();
          for (let i = 0; i < n; i++) await call();
          const sequential = (performance.now() - t) / n;
          t = performance.now();
          await Promise.all(Array.from({length: n}, call));
          const concurrent = (performance.now() - t) / n;
          t = performance.now();
          const refused = [];
          for (let i = 0; i < n; i++) refused.push(await window.__FW__.invoke('plugin:window|set_title').catch(e => e));
          const refusal = (performance.now() - t) / n;
          done({sequential, concurrent, refusal});
        })();
    """, calls)
finally:
    app.close()
print(f"calls: {calls}")
print(f"sequential round trip: {result['sequential'] * 1000:.0f} µs per call")
print(f"concurrent ({calls} in flight): {result['concurrent'] * 1000:.0f} µs per call")
print(f"refused by the permission check: {result['refusal'] * 1000:.0f} µs per call")
