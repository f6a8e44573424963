#!/usr/bin/env python3
"""Measures the speech recogniser (build/src/tolvar-transcribe) the way the
local service runs it, on one core: a 10 s recording of a person reading
aloud (the recogniser's own test recordings, joined and cut to 10 s), encoded
as the web client uploads it (48 kHz Opus in WebM), and half a second of
silence (what starting the program and loading the model costs alone).

    python3 scripts/measure-transcribe.py [runs] [--program PATH]

Prints, as median and range over the runs: wall time, CPU time, the
real-time factor (wall time over the recording's length) and the peak
resident memory (RSS) of the program.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READINGS = "/usr/share/pocketsphinx/test/data/librivox"
SECONDS = 10


def make_wav(path, seconds, frames_from=None):
    rate = 16000
    data = b""
    if frames_from:
        for name in sorted(os.listdir(frames_from)):
            if name.endswith(".wav"):
                with wave.open(os.path.join(frames_from, name)) as w:
                    assert w.getframerate() == rate and w.getnchannels() == 1 and w.getsampwidth() == 2
                    data += w.readframes(w.getnframes())
            if len(data) >= seconds * rate * 2:
                break
    need = int(seconds * rate * 2)
    data = (data + b"\0" * need)[:need]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data)


def to_webm(wav, out):
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={wav}", "!", "wavparse", "!", "audioconvert", "!",
                    "audioresample", "!", "audio/x-raw,rate=48000,channels=1", "!", "opusenc", "!", "webmmux", "!",
                    "filesink", f"location={out}"], check=True)


def run_once(program, recording):
    with open(recording, "rb") as stdin:
        start = time.monotonic()
        child = subprocess.Popen(["taskset", "-c", "0", program, "-"], stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        text = child.stdout.read().decode().strip()
        child.stdout.close()
        child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{program} failed on {recording}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, text


def summary(values, unit, digits=2):
    return f"{statistics.median(values):.{digits}f} {unit} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def main():
    args = sys.argv[1:]
    program = os.path.join(ROOT, "build", "src", "tolvar-transcribe")
    if "--program" in args:
        at = args.index("--program")
        program = args[at + 1]
        del args[at:at + 2]
    runs = int(args[0]) if args else 5
    with tempfile.TemporaryDirectory() as work:
        cases = []
        for name, seconds, source in (("10 s reading", SECONDS, READINGS), ("0.5 s silence", 0.5, None)):
            wav = os.path.join(work, f"{len(cases)}.wav")
            make_wav(wav, seconds, source)
            webm = os.path.join(work, f"{len(cases)}.webm")
            to_webm(wav, webm)
            cases.append((name, seconds, webm))
        results = {name: [] for name, _, _ in cases}
        for _ in range(runs):
            for name, _, webm in cases:
                results[name].append(run_once(program, webm))
        print(f"{program}, {runs} runs, pinned to one core (taskset -c 0)")
        for name, seconds, webm in cases:
            walls = [r[0] for r in results[name]]
            cpus = [r[1] for r in results[name]]
            rss = [r[2] for r in results[name]]
            print(f"{name} ({os.path.getsize(webm)} bytes of WebM/Opus):")
            print(f"  wall {summary(walls, 's')}, CPU {summary(cpus, 's')}")
            print(f"  real-time factor {summary([w / seconds for w in walls], '')}")
            print(f"  peak RSS {summary(rss, 'MiB', 1)}")
            print(f"  heard: {results[name][0][3]!r}")


if __name__ == "__main__":
    main()
