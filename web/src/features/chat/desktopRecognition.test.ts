// The desktop's recorder-and-transcription recogniser with a fake microphone,
// recorder and level meter, and msw for the transcription upload.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { http, HttpResponse } from "msw";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { createDesktopRecognition, installDesktopRecognition, type RecordingTiming } from "./desktopRecognition";
import { FakeAudioContext, FakeRecorder, fakePlatform as platform, microphone, resetFakeMicrophone, room } from "../../../tests/support/microphone";
import type { SpeechRecognitionLike } from "./speech";

useMswServer();

const timing: RecordingTiming = {
  limitMs: 60_000,
  silenceMs: 60,
  noSpeechMs: 150,
  pollMs: 10,
  levelMs: 30,
  floorMs: 30,
  speechOverFloor: 2.5,
  speechLevel: 0.015,
};

interface Heard {
  events: string[];
  done: Promise<void>;
}

/** Starts one recogniser and writes down every event it gives, until "end". */
function listen(recogniser: SpeechRecognitionLike): Heard {
  const events: string[] = [];
  const done = new Promise<void>((resolve) => {
    recogniser.onresult = (event) => {
      const result = event.results[0]!;
      events.push(`result ${result.isFinal ? "final" : "interim"} ${result.length} "${result[0]!.transcript}"`);
    };
    recogniser.onaudioend = () => events.push("audioend");
    recogniser.onerror = (event) => events.push(`error ${event.error}${event.message ? ` ${event.message}` : ""}`);
    recogniser.onend = () => {
      events.push("end");
      resolve();
    };
  });
  recogniser.lang = "en-US";
  recogniser.start();
  return { events, done };
}

interface Upload {
  fields: [string, string][];
}
let uploads: Upload[];

function transcribes(answer: () => Response) {
  server.use(
    http.post(api("/transcribe"), async ({ request }) => {
      const form = await request.formData();
      uploads.push({
        fields: [...form.entries()].map(([name, value]) => [name, typeof value === "string" ? value : `file ${value.name}`]),
      });
      return answer();
    }),
  );
}

const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 2_000, interval: 5 });

beforeEach(() => {
  resetFakeMicrophone();
  uploads = [];
});

describe("one utterance", () => {
  it("speech then quiet: one upload, one final result, then the end; the microphone is let go", async () => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Plan my day" } }));
    const Recognition = createDesktopRecognition(platform(), { ...timing, noSpeechMs: 60_000 });
    // Polls of 10 ms: a quiet room, 15 reads of speech, then quiet again.
    room.levels = [...Array(5).fill(0.001), ...Array(15).fill(0.2), 0.001];
    const heard = listen(new Recognition());
    await heard.done;

    expect(FakeRecorder.made[0].stoppedAtRead).toBeGreaterThan(20);
    expect(heard.events).toEqual(["audioend", 'result final 1 "Plan my day"', "end"]);
    expect(uploads).toEqual([{ fields: [["audio", "file dictation.webm"], ["language", "en"], ["context", "note"]] }]);
    expect(room.tracks[0].stop).toHaveBeenCalled();
    expect(room.contextsClosed).toBe(1);
  });

  it.each([
    ["audio/mp4", "dictation.m4a"],
    ["audio/ogg;codecs=opus", "dictation.ogg"],
    [null, "dictation.webm"],
  ])("stop() ends a recording of type %j, uploaded as %j", async (type, fileName) => {
    FakeRecorder.supported = type ? [type] : [];
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Hi" } }));
    const Recognition = createDesktopRecognition(platform(), { ...timing, noSpeechMs: 60_000 });
    const recogniser = new Recognition();
    const heard = listen(recogniser);
    await until(() => FakeRecorder.made[0]?.state === "recording");
    recogniser.stop();
    await heard.done;
    expect(heard.events).toEqual(["audioend", 'result final 1 "Hi"', "end"]);
    expect(uploads[0].fields[0]).toEqual(["audio", `file ${fileName}`]);
  });

  it("the language comes from the browser when lang is empty, and is left out when it is not two letters", async () => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Hi" } }));
    for (const [language, sentLanguage] of [["de-DE", "de"], ["fil-PH", null]] as const) {
      const recogniser = new (createDesktopRecognition(platform({ language }), timing))();
      const heard = listen(recogniser);
      recogniser.lang = "";
      await heard.done;
      expect(uploads.pop()!.fields.find(([name]) => name === "language")?.[1] ?? null).toBe(sentLanguage);
    }
  });

  // The room's own level is taken in the first moments (3 reads of 10 ms here);
  // speech is well above it. Each phase is [level, reads]; the last level holds.
  it.each([
    ["a hissing microphone (0.027): speech, then the hiss again", [[0.027, 6], [0.2, 10], [0.027, 1]], "silence"],
    ["a quiet room: a quiet speaker still counts (the least speech level)", [[0.001, 6], [0.02, 10], [0.001, 1]], "silence"],
    ["a humming room where nobody speaks", [[0.027, 1]], "no speech"],
    ["someone talking from the start: the floor falls with the first pause", [[0.2, 6], [0.001, 6], [0.2, 10], [0.001, 1]], "silence"],
  ] as [string, [number, number][], string][])("%s: the recording ends on %s", async (_, phases, rule) => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Heard" } }));
    const quietRule = rule === "silence" ? { noSpeechMs: 60_000 } : { silenceMs: 60_000 };
    room.levels = phases.flatMap(([level, reads]) => Array<number>(reads).fill(level));
    const heard = listen(new (createDesktopRecognition(platform(), { ...timing, ...quietRule }))());
    await heard.done;
    expect(heard.events).toEqual(["audioend", 'result final 1 "Heard"', "end"]);
    // Not before the last sound was over.
    expect(FakeRecorder.made[0].stoppedAtRead).toBeGreaterThanOrEqual(room.levels.length);
  });

  it("a recording still going at the limit stops there and is transcribed", async () => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "A long story" } }));
    room.level = 0.3;
    const heard = listen(new (createDesktopRecognition(platform(), { ...timing, limitMs: 120 }))());
    await heard.done;
    expect(heard.events).toEqual(["audioend", 'result final 1 "A long story"', "end"]);
  });

  it("a meter that stays suspended never ends the recording: quiet is not counted, stop() still works", async () => {
    FakeAudioContext.startsSuspended = true;
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Still talking" } }));
    const recogniser = new (createDesktopRecognition(platform(), timing))();
    const heard = listen(recogniser);
    await until(() => FakeRecorder.made[0]?.state === "recording");
    await new Promise((resolve) => setTimeout(resolve, timing.noSpeechMs * 2));
    expect(FakeRecorder.made[0].state).toBe("recording");
    recogniser.stop();
    await heard.done;
    expect(heard.events).toEqual(["audioend", 'result final 1 "Still talking"', "end"]);
    expect(room.contextsClosed).toBe(1);
  });

  it("a second start while listening is refused", async () => {
    const recogniser = new (createDesktopRecognition(platform(), timing))();
    listen(recogniser);
    expect(() => recogniser.start()).toThrow(/already started/);
    recogniser.abort();
  });
});

describe("failures, each an error event and then the end", () => {
  const refused = (status: number, error?: string) => () =>
    transcribes(() => HttpResponse.json({ status: false, ...(error ? { error } : {}) }, { status }));
  it.each([
    ["silence, and the service hears no words", () => {}, "no-speech"],
    ["an empty recording, never uploaded", () => (FakeRecorder.chunks = [new Blob([])]), "no-speech"],
    ["a 502", refused(502, "Down"), "network"],
    ["a 500", refused(500), "network"],
    ["no reply to the upload", () => transcribes(() => HttpResponse.error()), "network"],
    ["a 429, the day's voice time used", refused(429, "Daily limit reached"), "quota-exceeded Daily limit reached"],
    ["a 413, too long to transcribe", refused(413, "Payload too large"), "audio-too-long Payload too large"],
    ["another refusal, with the service's reason", refused(400, "Unsupported audio format"), "transcription-refused Unsupported audio format"],
  ])("%s: %s", async (_, arrange, code) => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "   " } }));
    arrange();
    const heard = listen(new (createDesktopRecognition(platform(), timing))());
    await heard.done;
    expect(heard.events).toEqual(["audioend", `error ${code}`, "end"]);
    expect(room.tracks[0].stop).toHaveBeenCalled();
    if (FakeRecorder.chunks[0].size === 0) expect(sent).toEqual([]);
  });

  it.each([
    ["NotAllowedError", "not-allowed"],
    ["SecurityError", "not-allowed"],
    ["NotFoundError", "audio-capture"],
    ["NotReadableError", "audio-capture"],
  ])("the microphone fails with %s: %s", async (name, code) => {
    const refused = () => Promise.reject(new DOMException("no", name));
    const heard = listen(new (createDesktopRecognition(platform({ getUserMedia: refused }), timing))());
    await heard.done;
    expect(heard.events).toEqual([`error ${code}`, "end"]);
    expect(sent).toEqual([]);
  });

  it("a recorder that cannot be made: audio-capture, the microphone let go", async () => {
    const Broken = class {
      static isTypeSupported() {
        throw new Error("no");
      }
      constructor() {
        throw new DOMException("no", "NotSupportedError");
      }
    };
    const heard = listen(new (createDesktopRecognition(platform({ MediaRecorder: Broken as unknown as typeof MediaRecorder }), timing))());
    await heard.done;
    expect(heard.events).toEqual(["error audio-capture", "end"]);
    expect(room.tracks[0].stop).toHaveBeenCalled();
  });
});

describe("abort()", () => {
  afterEach(() => {
    expect(sent).toEqual([]);
  });

  it("while recording: nothing is sent, the end comes at once, the microphone is let go", async () => {
    room.level = 0.3;
    const recogniser = new (createDesktopRecognition(platform(), timing))();
    const heard = listen(recogniser);
    await until(() => FakeRecorder.made[0]?.state === "recording");
    recogniser.abort();
    expect(heard.events).toEqual(["end"]);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(heard.events).toEqual(["end"]);
    expect(room.tracks[0].stop).toHaveBeenCalled();
  });

  it("while the microphone is being asked for: a late microphone is let go at once", async () => {
    let grant!: (stream: MediaStream) => void;
    const slow = () => new Promise<MediaStream>((resolve) => (grant = resolve));
    const recogniser = new (createDesktopRecognition(platform({ getUserMedia: slow }), timing))();
    const heard = listen(recogniser);
    recogniser.abort();
    expect(heard.events).toEqual(["end"]);
    grant(await microphone());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(room.tracks[0].stop).toHaveBeenCalled();
    expect(FakeRecorder.made).toHaveLength(0);
  });
});

describe("installDesktopRecognition", () => {
  /** A page of the desktop program that can record, changed by `fields` (undefined removes one). */
  function fakeWindow(fields: Record<string, unknown>) {
    const win: Record<string, unknown> = {
      isSecureContext: true,
      navigator: { mediaDevices: { getUserMedia: microphone }, language: "en-US" },
      MediaRecorder: FakeRecorder,
      __FW__: {},
      ...fields,
    };
    for (const key of Object.keys(win)) if (win[key] === undefined) delete win[key];
    return win as unknown as Window & { SpeechRecognition?: unknown };
  }
  const own = function OwnRecognition() {};

  it.each([
    ["the desktop program that can record", {}, "desktop"],
    ["a plain browser", { __FW__: undefined }, "none"],
    ["the desktop program without a media recorder", { MediaRecorder: undefined }, "none"],
    ["the desktop program outside a secure context", { isSecureContext: false }, "none"],
    ["a platform with its own recognition", { SpeechRecognition: own }, "own"],
    ["a platform with the prefixed one", { webkitSpeechRecognition: own }, "none"],
  ])("%s: %s", (_, fields, expected) => {
    const win = fakeWindow(fields);
    installDesktopRecognition(win);
    const installed = win.SpeechRecognition;
    expect(installed === undefined ? "none" : installed === own ? "own" : "desktop").toBe(expected);
  });
});
