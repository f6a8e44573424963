#!/usr/bin/env python3
"""Word error rate of the speech recogniser (build/src/tolvar-transcribe) on
two sets of recordings, encoded as the web client uploads them (48 kHz mono
Opus in WebM, as the desktop's media recorder makes them):

  reading    people reading aloud: the recogniser's own test recordings with
             their transcripts (pocketsphinx-testdata: five sentences of
             "Sense and Sensibility", five card names, "go forward ten meters")
  everyday   sentences a person says to a planning assistant, spoken by
             espeak-ng in three voices at three speeds

    python3 scripts/measure-transcribe-wer.py [--program PATH] [--format webm|ogg|m4a]
        [--gain-db DB] [--noise-snr DB] [--jobs N] [--show]
        [--config LABEL=NAME=VALUE,NAME=VALUE ...]...

Each --config runs the program with those recogniser options (--set NAME=VALUE,
pocketsphinx's names without the dash); "as built" (no options) runs first
unless --no-default. --gain-db scales the speech before it is encoded,
--noise-snr adds white noise at that signal-to-noise ratio (fixed seed).
Prints the word error rate per set (errors over reference words), with the
substitutions, deletions and insertions, and for the spoken sentences per
voice; --show prints every transcript.
The recordings are made in a temporary folder and removed.
"""
import argparse
import array
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_DATA = "/usr/share/pocketsphinx/test/data"

EVERYDAY = [
    "remind me to call the dentist tomorrow morning",
    "what's on my list today",
    "add milk and eggs to my shopping list",
    "move the team meeting to friday afternoon",
    "i need to send the budget to finance by thursday",
    "what do i have next week",
    "start a focus session for twenty five minutes",
    "book a table for dinner on saturday night",
    "remind me to water the plants this evening",
    "call my mother on sunday",
    "pick up the kids from school at three",
    "what is my next task",
    "schedule a haircut for next tuesday",
    "pay the electricity bill before the end of the month",
    "cancel my gym class tonight",
    "email the landlord about the broken heater",
    "how much did i focus this week",
    "renew the car insurance before friday",
    "remind me to take out the recycling on wednesday",
    "can you plan my week",
]
# espeak-ng voice and words per minute.
VOICES = [("en-us", 150), ("en-us+f2", 130), ("en-gb+m3", 175)]

ENCODERS = {
    "webm": "opusenc ! webmmux",
    "ogg": "opusenc ! oggmux",
    "m4a": "voaacenc ! mp4mux",
}


def words(text):
    return re.sub(r"[^a-z' ]+", " ", text.lower()).split()


def errors(reference, heard):
    """(substitutions, deletions, insertions) of the cheapest alignment."""
    ref, hyp = words(reference), words(heard)
    # Each cell: (cost, subs, dels, ins).
    row = [(j, 0, 0, j) for j in range(len(hyp) + 1)]
    for i in range(1, len(ref) + 1):
        nxt = [(i, 0, i, 0)]
        for j in range(1, len(hyp) + 1):
            same = ref[i - 1] == hyp[j - 1]
            d = row[j - 1]
            options = [
                (d[0] + (0 if same else 1), d[1] + (0 if same else 1), d[2], d[3]),
                (row[j][0] + 1, row[j][1], row[j][2] + 1, row[j][3]),
                (nxt[j - 1][0] + 1, nxt[j - 1][1], nxt[j - 1][2], nxt[j - 1][3] + 1),
            ]
            nxt.append(min(options))
        row = nxt
    return row[-1][1:]


def read_samples(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        return w.getframerate(), array.array("h", w.readframes(w.getnframes()))


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def condition(samples, gain_db, noise_snr, seed):
    """The speech scaled by gain_db, with white noise at noise_snr dB below its power."""
    if gain_db is None and noise_snr is None:
        return samples
    values = [float(s) for s in samples]
    if gain_db is not None:
        factor = 10 ** (gain_db / 20)
        values = [v * factor for v in values]
    if noise_snr is not None:
        loud = [v for v in values if abs(v) > 100] or values
        power = sum(v * v for v in loud) / len(loud)
        sigma = math.sqrt(power / 10 ** (noise_snr / 10))
        rng = random.Random(seed)
        values = [v + rng.gauss(0, sigma) for v in values]
    return array.array("h", (max(-32768, min(32767, round(v))) for v in values))


def encode(wav, out, encoder):
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={wav}", "!", "wavparse", "!", "audioconvert", "!",
                    "audioresample", "!", "audio/x-raw,rate=48000,channels=1", "!", *encoder.split(), "!", "filesink",
                    f"location={out}"], check=True, stdout=subprocess.DEVNULL)


def transcripts(path):
    """{file id: words} from a pocketsphinx transcription file."""
    found = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"\s*(.*?)\s*\((\S+)\)\s*$", line)
            if m:
                found[m.group(2)] = m.group(1).replace("<s>", "").replace("</s>", "").strip()
    return found


def reading_sources(work):
    sources = []
    for folder, transcription in (("librivox", "transcription"), ("cards", "cards.transcription")):
        for name, reference in sorted(transcripts(os.path.join(TEST_DATA, folder, transcription)).items()):
            wav = os.path.join(TEST_DATA, folder, name if name.endswith(".wav") else f"{name}.wav")
            sources.append((f"{folder}/{name}", reference, wav))
    raw = os.path.join(TEST_DATA, "goforward.raw")
    wav = os.path.join(work, "goforward.wav")
    with open(raw, "rb") as f:
        write_wav(wav, 16000, array.array("h", f.read()))
    sources.append(("goforward", "go forward ten meters", wav))
    return sources


def everyday_sources(work):
    # The voice's breath is the C library's unseeded random numbers; PulseAudio's
    # client (which espeak-ng opens even to write a file) draws some of them
    # when it has to name a runtime folder in /tmp, so the samples would depend
    # on what /tmp holds. Pointed at a server that is not there, with a folder
    # of its own, it draws none, and a sentence is the same samples every time.
    sound = os.path.join(work, "sound")
    os.makedirs(os.path.join(sound, "runtime"), exist_ok=True)
    speak_env = dict(os.environ, PULSE_RUNTIME_PATH=os.path.join(sound, "runtime"),
                     PULSE_SERVER="unix:" + os.path.join(sound, "no-server"))
    sources = []
    for i, sentence in enumerate(EVERYDAY):
        for voice, speed in VOICES:
            wav = os.path.join(work, f"say-{i}-{voice}-{speed}.wav")
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", wav, sentence], check=True, env=speak_env)
            sources.append((f"{voice}@{speed}: {sentence}", sentence, wav))
    return sources


def prepare(sources, work, name, args, encoder):
    prepared = []
    for n, (label, reference, wav) in enumerate(sources):
        rate, samples = read_samples(wav)
        shaped = condition(samples, args.gain_db, args.noise_snr, seed=n)
        if shaped is not samples:
            wav = os.path.join(work, f"{name}-{n}-shaped.wav")
            write_wav(wav, rate, shaped)
        out = os.path.join(work, f"{name}-{n}.{args.format}")
        encode(wav, out, encoder)
        prepared.append((label, reference, out))
    return prepared


def run(program, settings, upload):
    command = [program]
    for setting in settings:
        command += ["--set", setting]
    with open(upload, "rb") as stdin:
        done = subprocess.run(command + ["-"], stdin=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {done.stderr.strip()}")
    return done.stdout.strip()


def measure(program, settings, cases, jobs, show):
    """WER over the cases, and per group (the label before ": ", a voice) when there are groups."""
    with ThreadPoolExecutor(jobs) as pool:
        heard = list(pool.map(lambda case: run(program, settings, case[2]), cases))
    counts = {}
    for (label, reference, _), text in zip(cases, heard):
        s, d, i = errors(reference, text)
        group = label.split(": ")[0] if ": " in label else ""
        for key in {"", group}:
            c = counts.setdefault(key, [0, 0, 0, 0, 0])
            c[0], c[1], c[2], c[3], c[4] = c[0] + s, c[1] + d, c[2] + i, c[3] + len(words(reference)), c[4] + 1
        if show:
            print(f"    {label}\n      heard: {text}  ({s + d + i}/{len(words(reference))})")
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "src", "tolvar-transcribe"))
    parser.add_argument("--format", choices=sorted(ENCODERS), default="webm")
    parser.add_argument("--gain-db", type=float)
    parser.add_argument("--noise-snr", type=float)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--show", action="store_true")
    parser.add_argument("--config", action="append", default=[])
    parser.add_argument("--no-default", action="store_true")
    args = parser.parse_args()

    configs = [] if args.no_default else [("as built", [])]
    for config in args.config:
        label, _, rest = config.partition("=")
        configs.append((label, [s for s in rest.split(",") if s]))

    with tempfile.TemporaryDirectory(prefix="tolvar-wer-") as work:
        sets = [
            ("reading", prepare(reading_sources(work), work, "reading", args, ENCODERS[args.format])),
            ("everyday", prepare(everyday_sources(work), work, "everyday", args, ENCODERS[args.format])),
        ]
        extra = "".join([f", gain {args.gain_db:+g} dB" if args.gain_db is not None else "",
                         f", noise at {args.noise_snr:g} dB SNR" if args.noise_snr is not None else ""])
        print(f"{args.program}, uploads as {args.format}{extra}")
        for label, settings in configs:
            print(f"{label}: {' '.join(settings) or '(the program as built)'}")
            for name, cases in sets:
                counts = measure(args.program, settings, cases, args.jobs, args.show)
                s, d, i, total, n = counts[""]
                print(f"  {name:9} WER {(s + d + i) / total * 100:5.1f} %  ({s} substituted, {d} dropped, {i} inserted"
                      f" of {total} words, {n} recordings)")
                for group, (s, d, i, total, n) in counts.items():
                    if group:
                        print(f"    {group:14} WER {(s + d + i) / total * 100:5.1f} %")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
