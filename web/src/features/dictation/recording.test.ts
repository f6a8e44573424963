// The dictation helpers: the clock, the file extension, the type pick, the
// language field, the error texts, the upload form and insertion at the caret.
import { afterEach, describe, expect, it, vi } from "vitest";
import { http, HttpResponse } from "msw";
import { ApiError, UPLOAD_TIME_LIMIT_MS } from "../../api";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import {
  canRetryUpload,
  dictationErrorText,
  formatRecordingClock,
  insertAtCaret,
  pickRecordingType,
  recordingFileExtension,
  recordingLanguage,
  transcribeRecording,
} from "./recording";

useMswServer();

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the small helpers", () => {
  it.each([
    [0, "0:00"],
    [5, "0:05"],
    [59.9, "0:59"],
    [179, "2:59"],
    [180, "3:00"],
    [-4, "0:00"],
    [Number.NaN, "0:00"],
  ])("formatRecordingClock(%s) is %s", (seconds, clock) => {
    expect(formatRecordingClock(seconds)).toBe(clock);
  });

  it.each([
    ["audio/webm;codecs=opus", "webm"],
    ["audio/mp4", "m4a"],
    ["audio/aac", "m4a"],
    ["audio/ogg;codecs=opus", "ogg"],
    ["", "webm"],
    ["audio/wav", "webm"],
  ])("recordingFileExtension(%j) is %s", (type, ext) => {
    expect(recordingFileExtension(type)).toBe(ext);
  });

  it.each([
    ["en-US", "en"],
    ["EN_gb", "en"],
    ["de", "de"],
    ["fil-PH", null],
    ["", null],
    ["e1-US", null],
  ])("the language of %j is %j", (tag, code) => {
    expect(recordingLanguage(tag)).toBe(code);
  });

  it.each([
    ["the first supported type", (t: string) => t === "audio/webm;codecs=opus" || t === "audio/mp4", "audio/webm;codecs=opus"],
    [
      "a test that throws counts as no",
      (t: string) => {
        if (t === "audio/webm;codecs=opus") throw new Error("boom");
        return t === "audio/webm";
      },
      "audio/webm",
    ],
    ["only the last", (t: string) => t === "audio/ogg;codecs=opus", "audio/ogg;codecs=opus"],
    ["none supported", () => false, ""],
  ])("pickRecordingType: %s", (_name, supported, expected) => {
    vi.stubGlobal("MediaRecorder", Object.assign(function FakeRecorder() {}, { isTypeSupported: supported }));
    expect(pickRecordingType()).toBe(expected);
  });

  it("pickRecordingType without a media recorder is empty", () => {
    vi.stubGlobal("MediaRecorder", undefined);
    expect(pickRecordingType()).toBe("");
  });

  it.each([
    ["413 whatever the service says", new ApiError("Payload too large", 413), "That recording is too long to transcribe. Try a shorter one."],
    ["429 with the service's text", new ApiError("You used 10 minutes today.", 429), "You used 10 minutes today."],
    ["429 without a text", new ApiError("", 429), "Daily dictation limit reached."],
    ["502", new ApiError("Upstream exploded", 502), "Couldn’t transcribe right now. Try again in a moment."],
    ["another refusal with a text", new ApiError("Unsupported audio.", 400), "Unsupported audio."],
    ["no reply", new ApiError("Could not reach Tolvar. Check your connection and try again.", 0), "Could not reach Tolvar. Check your connection and try again."],
    ["another refusal without a text", new ApiError("", 500), "Couldn’t transcribe right now. Try again in a moment."],
    ["anything else", new TypeError("x"), "Couldn’t transcribe right now. Try again in a moment."],
  ])("dictationErrorText: %s", (_name, error, text) => {
    expect(dictationErrorText(error)).toBe(text);
  });
});

describe("insertAtCaret", () => {
  const filled = (n: number) => "a".repeat(n);
  it.each([
    ["runs of white space become single spaces", "", " one  two\n\tthree ", 0, "one two three", 13],
    ["at the end of a word: a leading space", "Buy milk", "and eggs", 8, "Buy milk and eggs", 17],
    ["after white space: no extra space", "Buy ", "milk", 4, "Buy milk", 8],
    ["before a comma: a trailing space", "Call Bo, then", "and Ann", 7, "Call Bo and Ann , then", 15],
    ["inside a word: spaces on both sides", "abcdef", "X", 3, "abc X def", 5],
    ["a caret past the end is clamped", "Hi", "there", 99, "Hi there", 8],
    ["a negative caret is clamped", "there", "Hi", -5, "Hi there", 2],
  ])("%s", (_name, value, text, caret, result, newCaret) => {
    expect(insertAtCaret(value, text, caret)).toEqual({ value: result, caret: newCaret, inserted: true });
  });

  it.each([
    ["blank text", "abc", "  \n ", 1, "abc", 1],
    ["a full text area of 50,000", filled(50_000), "more", 50_000, filled(50_000), 50_000],
    ["room used up by the needed space", filled(49_999), "x", 49_999, filled(49_999), 49_999],
  ])("nothing inserted: %s", (_name, value, text, caret, result, at) => {
    expect(insertAtCaret(value, text, caret)).toEqual({ value: result, caret: at, inserted: false });
  });

  it("49,990 characters: as much as fits after the needed space", () => {
    const out = insertAtCaret(filled(49_990), "0123456789abc", 49_990);
    expect(out.inserted).toBe(true);
    expect(out.value.length).toBe(50_000);
    expect(out.value.slice(49_990)).toBe(" 012345678");
    expect(out.caret).toBe(50_000);
  });

  it("a cut never splits a character of two code units", () => {
    const out = insertAtCaret("", "ab😀", 0, 3);
    expect(out).toEqual({ value: "ab", caret: 2, inserted: true });
  });
});

describe("transcribeRecording", () => {
  type Part = [string, string | { name: string; type: string; size: number }];
  async function captureUpload(reply: unknown): Promise<Part[]> {
    const parts: Part[] = [];
    server.use(
      http.post(api("/transcribe"), async ({ request }) => {
        expect(request.headers.get("content-type")).toMatch(/^multipart\/form-data; boundary=/);
        const form = await request.formData();
        for (const [name, value] of form.entries()) {
          parts.push([name, typeof value === "string" ? value : { name: value.name, type: value.type, size: value.size }]);
        }
        return HttpResponse.json({ status: true, data: reply });
      }),
    );
    return parts;
  }

  it.each([
    ["en-US", "audio/webm;codecs=opus", "dictation.webm", [["language", "en"]]],
    ["fil-PH", "audio/mp4", "dictation.m4a", []],
    ["", "", "dictation.webm", []],
  ])("language %j, type %j: the parts in order", async (language, type, fileName, languagePart) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(language);
    const parts = await captureUpload({ text: "hello there" });
    const text = await transcribeRecording(new Blob(["abcd"], { type }), "journal");
    expect(text).toBe("hello there");
    expect(parts).toEqual([
      ["audio", { name: fileName, type: expect.any(String), size: 4 }],
      ...languagePart,
      ["context", "journal"],
    ]);
    expect(sent).toEqual(["POST /transcribe"]);
  });

  it.each([[{ text: 42 }], [null], ["just text"]])("a reply %j without a text gives an empty text", async (reply) => {
    await captureUpload(reply);
    expect(await transcribeRecording(new Blob(["x"]), "note")).toBe("");
  });

  it("an upload that never answers gives up at the upload limit, with a message and a way to send it again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      server.use(http.post(api("/transcribe"), () => new Promise<never>(() => {})));
      let outcome: unknown = "waiting";
      transcribeRecording(new Blob(["x"]), "note").then(
        () => (outcome = "transcribed"),
        (error: unknown) => (outcome = error),
      );
      await vi.advanceTimersByTimeAsync(UPLOAD_TIME_LIMIT_MS - 1);
      expect(outcome).toBe("waiting");
      await vi.advanceTimersByTimeAsync(1);
      expect(outcome).toMatchObject({ status: 0, timedOut: true });
      expect(dictationErrorText(outcome)).toBe("Tolvar did not answer in time. Try again in a moment.");
      expect(canRetryUpload(outcome)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a refusal arrives as ApiError with its status", async () => {
    server.use(http.post(api("/transcribe"), () => HttpResponse.json({ status: false, error: "Too long" }, { status: 413 })));
    await expect(transcribeRecording(new Blob(["x"]), "note")).rejects.toMatchObject({ status: 413 });
  });
});
