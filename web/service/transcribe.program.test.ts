// @vitest-environment node
// POST /transcribe with the real recogniser program (TOLVAR_TRANSCRIBER, set
// by the C++ test run that built it): sentences spoken by espeak-ng and a
// person reading aloud, encoded as the web client uploads a recording
// (48 kHz Opus in WebM), go through the route. Each transcript's word error
// rate is printed; a case is judged by the rate.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { programTranscriber } from "./speech";
import { startTestService, type TestService } from "./testing";

for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

const program = process.env.TOLVAR_TRANSCRIBER;
const READINGS = "/usr/share/pocketsphinx/test/data/librivox";

const SENTENCES = [
  "remember to call the dentist tomorrow morning",
  "buy milk and bread on the way home",
  "the meeting with the team starts at ten",
  "i need to finish the report before friday",
];
const READ_ALOUD = [
  ["0880", "he was not an ill disposed young man"],
  ["0920", "had he married a more amiable woman he might have been made still more respectable than he was"],
  ["0930", "he might even have been made amiable himself"],
];

let service: TestService;
let token: string;
let dir: string;
let sentences: { reference: string; recording: Buffer }[];
let readings: { reference: string; recording: Buffer }[];

beforeAll(async () => {
  if (!program) throw new Error("TOLVAR_TRANSCRIBER must name the built tolvar-transcribe (ctest sets it)");
  dir = mkdtempSync(join(tmpdir(), "tolvar-route-speech-"));
  // The recordings are made first: making them holds up this process, and
  // with it the connections a client keeps open.
  sentences = SENTENCES.map((reference, i) => ({ reference, recording: spoken(reference, `sentence-${i}`) }));
  readings = READ_ALOUD.map(([id, reference]) => ({
    reference,
    recording: asWebm(join(READINGS, `sense_and_sensibility_01_austen_64kb-${id}.wav`), id),
  }));
  service = await startTestService({ port: 0, transcriber: programTranscriber(program) });
  const control = (path: string, body: unknown) =>
    fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then((r) => r.json());
  await control("/seed", { users: [{ id: 7, email: "ann@example.com", username: "ann" }] });
  token = (await control("/sign-in", { user: 7 })).accessToken;
});

afterAll(async () => {
  await service?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** A WAV file as the browser's recorder would upload it: 48 kHz mono Opus in WebM. */
function asWebm(wav: string, name: string): Buffer {
  const out = join(dir, `${name}.webm`);
  execFileSync("gst-launch-1.0", ["-q", "filesrc", `location=${wav}`, "!", "wavparse", "!", "audioconvert", "!", "audioresample", "!",
    "audio/x-raw,rate=48000,channels=1", "!", "opusenc", "!", "webmmux", "!", "filesink", `location=${out}`]);
  return readFileSync(out);
}

/**
 * A sentence spoken by espeak-ng, the same samples on every run. The voice
 * breathes with the C library's unseeded random numbers, and espeak-ng opens
 * the sound server even to write a file: PulseAudio's client, making itself
 * a runtime folder (a new home, or its folder in /tmp gone), draws from those
 * numbers, twelve for every /tmp/pulse-... name it tries. Pointed at a server
 * that is not there, with a runtime folder of its own, it draws none.
 */
function spoken(sentence: string, name: string): Buffer {
  const wav = join(dir, `${name}.wav`);
  execFileSync("espeak-ng", ["-v", "en-us+f2", "-s", "130", "-w", wav, sentence], {
    env: { ...process.env, PULSE_RUNTIME_PATH: join(dir, "sound-runtime"), PULSE_SERVER: `unix:${join(dir, "no-sound-server")}` },
  });
  return asWebm(wav, name);
}

async function upload(recording: Buffer) {
  const form = new FormData();
  form.append("audio", new Blob([new Uint8Array(recording)], { type: "audio/webm;codecs=opus" }), "dictation.webm");
  form.append("language", "en");
  form.append("context", "note");
  const reply = await fetch(`${service.url}/transcribe`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
  return { status: reply.status, json: (await reply.json()) as any };
}

function wordErrorRate(reference: string, heard: string): number {
  const ref = reference.split(/\s+/).filter(Boolean);
  const hyp = heard.split(/\s+/).filter(Boolean);
  let row = hyp.map((_, j) => j + 1);
  row.unshift(0);
  for (let i = 1; i <= ref.length; i++) {
    const next = [i];
    for (let j = 1; j <= hyp.length; j++) next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (ref[i - 1] === hyp[j - 1] ? 0 : 1));
    row = next;
  }
  return row[hyp.length] / ref.length;
}

async function judge(cases: { reference: string; recording: Buffer }[], highestMean: number) {
  let total = 0;
  for (const { reference, recording } of cases) {
    const reply = await upload(recording);
    expect(reply.status, JSON.stringify(reply.json)).toBe(200);
    const heard: string = reply.json.data.text;
    const rate = wordErrorRate(reference, heard);
    console.log(`reference: ${reference}\nheard:     ${heard}\nword error rate: ${Math.round(rate * 100)} %`);
    total += rate;
  }
  const mean = total / cases.length;
  console.log(`mean word error rate: ${Math.round(mean * 100)} %`);
  expect(mean).toBeLessThanOrEqual(highestMean);
}

describe("POST /transcribe with the recogniser program", () => {
  it("hears sentences spoken by a synthetic voice", async () => {
    await judge(sentences, 0.6);
  }, 120_000);

  it("hears a person reading aloud", async () => {
    await judge(readings, 0.4);
  }, 120_000);

  it("answers 502 with the reason for an upload that is no recording", async () => {
    const reply = await upload(Buffer.from("this is a note, not a recording"));
    expect(reply.status).toBe(502);
    expect(reply.json.error).toMatch(/^The recording could not be transcribed: the recording could not be read: .+\.$/);
  }, 60_000);
});
