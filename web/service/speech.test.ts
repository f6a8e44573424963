// @vitest-environment node
// Transcription as the user's service does it: the recogniser program run per
// upload (here small stand-in programs with the real one's manners: words on
// standard output, a reason on standard error), and the route's answers when
// it fails, runs too long or is missing.
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ONLY_ENGLISH, TranscriptionFailed, missingTranscriber, programTranscriber, type Transcriber } from "./speech";
import { startTestService } from "./testing";

for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

let dir: string;
beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-transcriber-"));
});
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function program(name: string, script: string): string {
  const path = join(dir, name);
  writeFileSync(path, `#!/bin/sh\n${script}\n`);
  chmodSync(path, 0o755);
  return path;
}

async function failure(transcriber: Transcriber, audio = Buffer.from("recording")): Promise<string> {
  const error = await transcriber.transcribe(audio).then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(TranscriptionFailed);
  return (error as Error).message;
}

describe("the recogniser program", () => {
  it("gets the recording on its standard input and answers its words on one line", async () => {
    // Echoes the size of what it read, so the whole upload is seen to arrive.
    const counting = program("count", 'printf "heard %s  bytes\\n\\n" "$(wc -c | tr -d " ")"');
    const big = Buffer.alloc(3 << 20, 7);
    await expect(programTranscriber(counting).transcribe(big)).resolves.toBe(`heard ${3 << 20} bytes`);
  });

  it.each([
    ["its reason from standard error", 'echo "decoding…" >&2; echo "tolvar-transcribe: the recording could not be read: no sound" >&2; exit 1', "The recording could not be transcribed: the recording could not be read: no sound."],
    ["its exit when it gives no reason", "exit 3", "The speech recogniser stopped (exit 3)."],
    ["a signal that ended it", "kill -SEGV $$", "The speech recogniser stopped (SIGSEGV)."],
    ["output beyond a transcript", "head -c 100000 /dev/zero | tr '\\0' a; sleep 30", "The speech recogniser said more than a transcript."],
  ])("fails with %s", async (_name, script, message) => {
    expect(await failure(programTranscriber(program(`fails-${message.length}`, script)))).toBe(message);
  });

  it("is stopped at its time limit", async () => {
    const slow = program("slow", "cat >/dev/null; exec sleep 60");
    expect(await failure(programTranscriber(slow, 300))).toBe("Transcription took longer than 0.3 seconds and was stopped.");
  });

  it("says so when the program is missing or none was found", async () => {
    expect(await failure(programTranscriber(join(dir, "nowhere")))).toBe(`Speech recognition is not installed here (${join(dir, "nowhere")} is missing).`);
    expect(await failure(missingTranscriber(["/a/tolvar-transcribe"]))).toBe(
      "Speech recognition is not installed here: tolvar-transcribe was not found (looked in /a/tolvar-transcribe).",
    );
    expect(await failure(missingTranscriber([]))).toBe("Speech recognition is not installed here.");
  });
});

describe("POST /transcribe with a recogniser", () => {
  it("answers the words, 502 with the reason when hearing fails, and refuses other languages and strangers unheard", async () => {
    const heard: number[] = [];
    const transcriber: Transcriber = {
      transcribe: async (audio) => {
        heard.push(audio.length);
        if (audio.toString() === "noise") throw new TranscriptionFailed("The recording could not be transcribed: no sound.");
        return "call the dentist";
      },
    };
    const service = await startTestService({ port: 0, transcriber });
    try {
      const control = (path: string, body: unknown) =>
        fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then((r) => r.json());
      await control("/seed", { users: [{ id: 7, email: "ann@example.com", username: "ann" }] });
      const { accessToken } = await control("/sign-in", { user: 7 });
      const upload = async (audio: string, language: string | null, token: string | null = accessToken) => {
        const form = new FormData();
        form.append("audio", new Blob([audio], { type: "audio/webm" }), "dictation.webm");
        if (language !== null) form.append("language", language);
        form.append("context", "journal");
        const reply = await fetch(`${service.url}/transcribe`, { method: "POST", headers: token ? { Authorization: `Bearer ${token}` } : {}, body: form });
        return { status: reply.status, json: await reply.json() };
      };
      expect(await upload("speech", "en")).toEqual({ status: 200, json: { status: true, data: { text: "call the dentist" } } });
      expect(await upload("speech", null)).toEqual({ status: 200, json: { status: true, data: { text: "call the dentist" } } });
      expect(await upload("noise", "en")).toEqual({ status: 502, json: { status: false, error: "The recording could not be transcribed: no sound." } });
      expect(heard).toEqual([6, 6, 5]);
      expect(await upload("speech", "de")).toEqual({ status: 422, json: { status: false, error: ONLY_ENGLISH } });
      expect((await upload("speech", "en", null)).status).toBe(401);
      expect((await upload("speech", "en", "not-a-token")).status).toBe(401);
      expect(heard).toHaveLength(3);
    } finally {
      await service.close();
    }
  });
});
