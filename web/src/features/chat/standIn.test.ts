// The desktop's speech-recognition stand-in with a fake microphone, recorder
// and level meter, and msw for the transcription upload.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { http, HttpResponse } from "msw";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { createRecognitionStandIn, installRecognitionStandIn, type RecordingPlatform, type StandInTiming } from "./standIn";
import type { SpeechRecognitionLike } from "./speech";

useMswServer();

const timing: StandInTiming = { limitMs: 60_000, silenceMs: 60, noSpeechMs: 150, pollMs: 10, speechLevel: 0.015 };

/** The microphone's level the meter reads (RMS of a constant signal). */
let level = 0;
let tracks: { stop: ReturnType<typeof vi.fn> }[];
let contextsClosed = 0;

class FakeAudioContext {
  static startsSuspended = false;
  state = FakeAudioContext.startsSuspended ? "suspended" : "running";
  resume() {
    return Promise.resolve();
  }
  createAnalyser() {
    return {
      fftSize: 0,
      getFloatTimeDomainData(samples: Float32Array) {
        samples.fill(level);
      },
    };
  }
  createMediaStreamSource() {
    return { connect() {} };
  }
  close() {
    contextsClosed += 1;
    return Promise.resolve();
  }
}

/** Records nothing real: at stop it delivers the chunks the test set, then the stop event. */
class FakeRecorder {
  static made: FakeRecorder[] = [];
  static supported = ["audio/webm;codecs=opus"];
  static chunks: Blob[] = [new Blob(["some voice"])];
  static isTypeSupported(type: string) {
    return FakeRecorder.supported.includes(type);
  }
  state: "inactive" | "recording" = "inactive";
  mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(_stream: unknown, options?: { mimeType?: string }) {
    this.mimeType = options?.mimeType ?? "";
    FakeRecorder.made.push(this);
  }
  start() {
    this.state = "recording";
  }
  stop() {
    if (this.state === "inactive") throw new DOMException("not recording", "InvalidStateError");
    this.state = "inactive";
    setTimeout(() => {
      for (const data of FakeRecorder.chunks) this.ondataavailable?.({ data });
      this.onstop?.();
    }, 0);
  }
}

function microphone(): Promise<MediaStream> {
  const track = { stop: vi.fn() };
  tracks.push(track);
  return Promise.resolve({ getTracks: () => [track] } as unknown as MediaStream);
}

function platform(overrides: Partial<RecordingPlatform> = {}): RecordingPlatform {
  return {
    getUserMedia: microphone,
    MediaRecorder: FakeRecorder as unknown as typeof MediaRecorder,
    AudioContext: FakeAudioContext as unknown as typeof AudioContext,
    language: "de-DE",
    ...overrides,
  };
}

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
    recogniser.onerror = (event) => events.push(`error ${event.error}`);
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
  level = 0;
  tracks = [];
  contextsClosed = 0;
  FakeAudioContext.startsSuspended = false;
  uploads = [];
  FakeRecorder.made = [];
  FakeRecorder.supported = ["audio/webm;codecs=opus"];
  FakeRecorder.chunks = [new Blob(["some voice"])];
});

describe("one utterance", () => {
  it("speech then quiet: one upload, one final result, then the end; the microphone is let go", async () => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Plan my day" } }));
    const Recognition = createRecognitionStandIn(platform(), timing);
    level = 0.2;
    const heard = listen(new Recognition());
    await until(() => FakeRecorder.made[0]?.state === "recording");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(uploads).toHaveLength(0);
    level = 0.001;
    await heard.done;

    expect(heard.events).toEqual(['result final 1 "Plan my day"', "end"]);
    expect(uploads).toEqual([{ fields: [["audio", "file dictation.webm"], ["language", "en"], ["context", "note"]] }]);
    expect(tracks[0].stop).toHaveBeenCalled();
    expect(contextsClosed).toBe(1);
  });

  it.each([
    ["audio/mp4", "dictation.m4a"],
    ["audio/ogg;codecs=opus", "dictation.ogg"],
    [null, "dictation.webm"],
  ])("stop() ends a recording of type %j, uploaded as %j", async (type, fileName) => {
    FakeRecorder.supported = type ? [type] : [];
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Hi" } }));
    const Recognition = createRecognitionStandIn(platform(), { ...timing, noSpeechMs: 60_000 });
    const recogniser = new Recognition();
    const heard = listen(recogniser);
    await until(() => FakeRecorder.made[0]?.state === "recording");
    recogniser.stop();
    await heard.done;
    expect(heard.events).toEqual(['result final 1 "Hi"', "end"]);
    expect(uploads[0].fields[0]).toEqual(["audio", `file ${fileName}`]);
  });

  it("the language comes from the browser when lang is empty, and is left out when it is not two letters", async () => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Hi" } }));
    for (const [language, sentLanguage] of [["de-DE", "de"], ["fil-PH", null]] as const) {
      const recogniser = new (createRecognitionStandIn(platform({ language }), timing))();
      const heard = listen(recogniser);
      recogniser.lang = "";
      await heard.done;
      expect(uploads.pop()!.fields.find(([name]) => name === "language")?.[1] ?? null).toBe(sentLanguage);
    }
  });

  it("a recording still going at the limit stops there and is transcribed", async () => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "A long story" } }));
    level = 0.3;
    const heard = listen(new (createRecognitionStandIn(platform(), { ...timing, limitMs: 120 }))());
    await heard.done;
    expect(heard.events).toEqual(['result final 1 "A long story"', "end"]);
  });

  it("a meter that stays suspended never ends the recording: quiet is not counted, stop() still works", async () => {
    FakeAudioContext.startsSuspended = true;
    transcribes(() => HttpResponse.json({ status: true, data: { text: "Still talking" } }));
    const recogniser = new (createRecognitionStandIn(platform(), timing))();
    const heard = listen(recogniser);
    await until(() => FakeRecorder.made[0]?.state === "recording");
    await new Promise((resolve) => setTimeout(resolve, timing.noSpeechMs * 2));
    expect(FakeRecorder.made[0].state).toBe("recording");
    recogniser.stop();
    await heard.done;
    expect(heard.events).toEqual(['result final 1 "Still talking"', "end"]);
    expect(contextsClosed).toBe(1);
  });

  it("a second start while listening is refused", async () => {
    const recogniser = new (createRecognitionStandIn(platform(), timing))();
    listen(recogniser);
    expect(() => recogniser.start()).toThrow(/already started/);
    recogniser.abort();
  });
});

describe("failures, each an error event with the standard code and then the end", () => {
  it.each([
    ["silence, and the service hears no words", () => {}, "no-speech"],
    ["an empty recording, never uploaded", () => (FakeRecorder.chunks = [new Blob([])]), "no-speech"],
    ["a failed upload", () => transcribes(() => HttpResponse.json({ status: false, error: "Down" }, { status: 502 })), "network"],
    ["no reply to the upload", () => transcribes(() => HttpResponse.error()), "network"],
  ])("%s: %s", async (_, arrange, code) => {
    transcribes(() => HttpResponse.json({ status: true, data: { text: "   " } }));
    arrange();
    const heard = listen(new (createRecognitionStandIn(platform(), timing))());
    await heard.done;
    expect(heard.events).toEqual([`error ${code}`, "end"]);
    expect(tracks[0].stop).toHaveBeenCalled();
    if (FakeRecorder.chunks[0].size === 0) expect(sent).toEqual([]);
  });

  it.each([
    ["NotAllowedError", "not-allowed"],
    ["SecurityError", "not-allowed"],
    ["NotFoundError", "audio-capture"],
    ["NotReadableError", "audio-capture"],
  ])("the microphone fails with %s: %s", async (name, code) => {
    const refused = () => Promise.reject(new DOMException("no", name));
    const heard = listen(new (createRecognitionStandIn(platform({ getUserMedia: refused }), timing))());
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
    const heard = listen(new (createRecognitionStandIn(platform({ MediaRecorder: Broken as unknown as typeof MediaRecorder }), timing))());
    await heard.done;
    expect(heard.events).toEqual(["error audio-capture", "end"]);
    expect(tracks[0].stop).toHaveBeenCalled();
  });
});

describe("abort()", () => {
  afterEach(() => {
    expect(sent).toEqual([]);
  });

  it("while recording: nothing is sent, the end comes at once, the microphone is let go", async () => {
    level = 0.3;
    const recogniser = new (createRecognitionStandIn(platform(), timing))();
    const heard = listen(recogniser);
    await until(() => FakeRecorder.made[0]?.state === "recording");
    recogniser.abort();
    expect(heard.events).toEqual(["end"]);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(heard.events).toEqual(["end"]);
    expect(tracks[0].stop).toHaveBeenCalled();
  });

  it("while the microphone is being asked for: a late microphone is let go at once", async () => {
    let grant!: (stream: MediaStream) => void;
    const slow = () => new Promise<MediaStream>((resolve) => (grant = resolve));
    const recogniser = new (createRecognitionStandIn(platform({ getUserMedia: slow }), timing))();
    const heard = listen(recogniser);
    recogniser.abort();
    expect(heard.events).toEqual(["end"]);
    grant(await microphone());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(tracks[0].stop).toHaveBeenCalled();
    expect(FakeRecorder.made).toHaveLength(0);
  });
});

describe("installRecognitionStandIn", () => {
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
    ["the desktop program that can record", {}, "stand-in"],
    ["a plain browser", { __FW__: undefined }, "none"],
    ["the desktop program without a media recorder", { MediaRecorder: undefined }, "none"],
    ["the desktop program outside a secure context", { isSecureContext: false }, "none"],
    ["a platform with its own recognition", { SpeechRecognition: own }, "own"],
    ["a platform with the prefixed one", { webkitSpeechRecognition: own }, "none"],
  ])("%s: %s", (_, fields, expected) => {
    const win = fakeWindow(fields);
    installRecognitionStandIn(win);
    const installed = win.SpeechRecognition;
    expect(installed === undefined ? "none" : installed === own ? "own" : "stand-in").toBe(expected);
  });
});
