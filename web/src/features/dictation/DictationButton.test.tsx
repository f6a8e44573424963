// The dictation control through its phases, against a fake microphone, a
// fake media recorder and fake timers; the upload is a promise the test
// settles. The host below does what the editors do with the delivered text.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { ApiError } from "../../api";
import { deferred } from "../../../tests/support/store";
import { DictationButton } from "./DictationButton";
import { insertAtCaret } from "./recording";

const transcribe = vi.hoisted(() => ({ fn: vi.fn() }));
vi.mock("./recording", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./recording")>();
  return { ...actual, transcribeRecording: (...args: unknown[]) => transcribe.fn(...args) };
});

// ---- the fake platform -------------------------------------------------------

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

class FakeStream {
  tracks = [new FakeTrack()];
  getTracks() {
    return this.tracks;
  }
}

class FakeRecorder {
  static instances: FakeRecorder[] = [];
  static supported: (type: string) => boolean = (type) => type === "audio/webm;codecs=opus";
  static failMake = false;
  static failStart = false;
  static reportedType: string | null = null;
  static isTypeSupported(type: string) {
    return FakeRecorder.supported(type);
  }

  state: "inactive" | "recording" = "inactive";
  mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  startArgs: unknown[] = [];
  stopCalls = 0;

  constructor(
    readonly stream: FakeStream,
    readonly options?: { mimeType?: string },
  ) {
    if (FakeRecorder.failMake) throw new DOMException("no", "NotSupportedError");
    this.mimeType = FakeRecorder.reportedType ?? options?.mimeType ?? "";
    FakeRecorder.instances.push(this);
  }

  start(...args: unknown[]) {
    if (FakeRecorder.failStart) throw new DOMException("cannot", "NotSupportedError");
    this.startArgs = args;
    this.state = "recording";
  }

  stop() {
    this.stopCalls += 1;
    this.state = "inactive";
  }

  /** The browser's events after a stop: one data event per chunk, then stop. */
  finish(chunks: string[] = ["audio-bytes"]) {
    act(() => {
      for (const chunk of chunks) this.ondataavailable?.({ data: new Blob(chunk === "" ? [] : [chunk]) });
      this.onstop?.();
    });
  }
}

let stream: FakeStream;
let getUserMedia: ReturnType<typeof vi.fn>;

function installPlatform({ secure = true, recorder = true } = {}) {
  Object.defineProperty(window, "isSecureContext", { value: secure, configurable: true });
  Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
  vi.stubGlobal("MediaRecorder", recorder ? FakeRecorder : undefined);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date("2025-03-14T12:00:00Z"));
  FakeRecorder.instances = [];
  FakeRecorder.supported = (type) => type === "audio/webm;codecs=opus";
  FakeRecorder.failMake = false;
  FakeRecorder.failStart = false;
  FakeRecorder.reportedType = null;
  stream = new FakeStream();
  getUserMedia = vi.fn(async () => stream);
  transcribe.fn.mockReset();
  installPlatform();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// ---- the host ------------------------------------------------------------------

const delivered: [string, number][] = [];

function Host({ initial = "", disabled = false }: { initial?: string; disabled?: boolean }) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLTextAreaElement>(null);
  return (
    <div>
      <textarea aria-label="Note" ref={ref} value={text} onChange={(e) => setText(e.target.value)} />
      <DictationButton
        context="note"
        disabled={disabled}
        targetRef={ref}
        onText={(words, caret) => {
          delivered.push([words, caret]);
          const out = insertAtCaret(text, words, caret);
          if (out.inserted) setText(out.value);
        }}
      />
    </div>
  );
}

beforeEach(() => {
  delivered.length = 0;
});

const area = () => screen.getByLabelText("Note") as HTMLTextAreaElement;
const dictate = () => screen.getByRole("button", { name: "Dictate" });
const recorder = () => FakeRecorder.instances.at(-1)!;
const alertText = () => screen.queryByRole("alert")?.querySelector(".dictate-msg-text")?.textContent ?? null;

async function startRecording() {
  await act(async () => {
    fireEvent.click(dictate());
  });
}

function setCaret(at: number) {
  area().focus();
  area().setSelectionRange(at, at);
}

async function stopAndReply(text: string) {
  const reply = deferred<string>();
  transcribe.fn.mockReturnValueOnce(reply.promise);
  fireEvent.click(screen.getByRole("button", { name: "Stop" }));
  recorder().finish();
  await act(async () => reply.resolve(text));
}

// ---- the tests -------------------------------------------------------------------

describe("availability", () => {
  it.each([
    ["no secure context", { secure: false }],
    ["no media recorder", { recorder: false }],
  ])("%s: nothing is shown", (_name, platform) => {
    installPlatform(platform);
    render(<Host />);
    expect(screen.queryByRole("button", { name: "Dictate" })).toBeNull();
    expect(document.querySelector(".dictate")).toBeNull();
  });

  it("a disabled control cannot start", async () => {
    render(<Host disabled />);
    expect(dictate()).toHaveProperty("disabled", true);
    await startRecording();
    expect(getUserMedia).not.toHaveBeenCalled();
  });
});

describe("a recording", () => {
  it("asks for audio only, starts without a time slice, runs the clock and inserts the text at the caret of the stop", async () => {
    render(<Host initial="Buy milk, then" />);
    setCaret(8);
    await startRecording();
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(recorder().options).toEqual({ mimeType: "audio/webm;codecs=opus" });
    expect(recorder().startArgs).toEqual([]);
    const pill = screen.getByRole("status", { name: "Recording, 0:00" });
    expect(pill.querySelector(".dictate-time")!.textContent).toBe("0:00");

    act(() => vi.advanceTimersByTime(65_300));
    expect(screen.getByRole("status", { name: "Recording, 1:05" })).toBeTruthy();

    // The focus moves to Stop; the text still lands where the caret stood.
    const reply = deferred<string>();
    transcribe.fn.mockReturnValueOnce(reply.promise);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    // Until the recorder's stop event the pill stays; a second Stop does nothing.
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(recorder().stopCalls).toBe(1);
    expect(screen.getByRole("status", { name: /^Recording/ })).toBeTruthy();

    recorder().finish(["chunk-1", "", "chunk-2"]);
    expect(stream.tracks[0].stopped).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("Transcribing…");
    const [recording, context] = transcribe.fn.mock.calls[0] as [Blob, string];
    expect([recording.size, recording.type, context]).toEqual([14, "audio/webm;codecs=opus", "note"]);

    await act(async () => reply.resolve("and  eggs\n"));
    expect(delivered).toEqual([["and  eggs\n", 8]]);
    // The following text does not begin with white space: a space before the comma.
    expect(area().value).toBe("Buy milk and eggs , then");
    expect(dictate()).toBeTruthy();
  });

  it("text typed while transcribing moves the insertion point to the caret of the reply", async () => {
    render(<Host initial="First" />);
    setCaret(5);
    await startRecording();
    const reply = deferred<string>();
    transcribe.fn.mockReturnValueOnce(reply.promise);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    recorder().finish();
    fireEvent.change(area(), { target: { value: "Start First" } });
    area().setSelectionRange(5, 5);
    await act(async () => reply.resolve("spoken"));
    expect(delivered).toEqual([["spoken", 5]]);
    expect(area().value).toBe("Start spoken First");
  });

  it("stops by itself at 3:00 and is transcribed as after Stop", async () => {
    render(<Host initial="x" />);
    setCaret(1);
    await startRecording();
    transcribe.fn.mockResolvedValueOnce("long talk");
    act(() => vi.advanceTimersByTime(179_900));
    expect(recorder().stopCalls).toBe(0);
    act(() => vi.advanceTimersByTime(100));
    expect(recorder().stopCalls).toBe(1);
    await act(async () => recorder().finish());
    expect(area().value).toBe("x long talk");
  });

  it.each([
    ["reports no type: audio/webm", () => false, "", ""],
    ["reports its own type", () => false, "audio/ogg;codecs=opus", "audio/ogg;codecs=opus"],
  ])("a recorder that supports no preferred type and %s", async (_name, supported, reported, type) => {
    FakeRecorder.supported = supported;
    FakeRecorder.reportedType = reported;
    render(<Host />);
    await startRecording();
    expect(recorder().options).toBeUndefined();
    transcribe.fn.mockResolvedValueOnce("ok");
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await act(async () => recorder().finish());
    expect((transcribe.fn.mock.calls[0][0] as Blob).type).toBe(type || "audio/webm");
  });
});

describe("what ends a recording without text", () => {
  it("Cancel: nothing uploaded, text untouched, microphone released", async () => {
    render(<Host initial="keep" />);
    await startRecording();
    fireEvent.click(screen.getByRole("button", { name: "Cancel recording" }));
    expect(recorder().stopCalls).toBe(1);
    recorder().finish();
    expect(transcribe.fn).not.toHaveBeenCalled();
    expect(stream.tracks[0].stopped).toBe(true);
    expect(area().value).toBe("keep");
    expect(dictate()).toBeTruthy();
  });

  it.each([
    ["an empty recording", [""], undefined, "Didn’t catch anything. Try again a little closer to the mic."],
    ["a blank text", ["bytes"], "  \n ", "Didn’t catch any words. Try again?"],
  ])("%s: its message, nothing inserted", async (_name, chunks, reply, message) => {
    render(<Host initial="keep" />);
    await startRecording();
    if (reply !== undefined) transcribe.fn.mockResolvedValueOnce(reply);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await act(async () => recorder().finish(chunks));
    expect(transcribe.fn).toHaveBeenCalledTimes(reply === undefined ? 0 : 1);
    expect(alertText()).toBe(message);
    expect(area().value).toBe("keep");
    expect(delivered).toEqual([]);
  });

  it.each([
    ["NotAllowedError", "Microphone access is blocked. Allow it in the site settings (the icon next to the address bar), then try again."],
    ["SecurityError", "Microphone access is blocked. Allow it in the site settings (the icon next to the address bar), then try again."],
    ["NotFoundError", "No microphone found. Plug one in and try again."],
    // WebKitGTK's answer to a plain audio request where no capture device exists.
    ["OverconstrainedError", "No microphone found. Plug one in and try again."],
    ["NotReadableError", "Couldn’t start the microphone. Check that no other app is using it."],
  ])("a microphone refused with %s", async (name, message) => {
    getUserMedia.mockRejectedValueOnce(new DOMException("no", name));
    render(<Host />);
    await startRecording();
    expect(alertText()).toBe(message);
    expect(dictate()).toHaveProperty("disabled", false);
    // Dismiss clears it; the next press clears it too.
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["cannot be made", () => (FakeRecorder.failMake = true)],
    ["refuses to start", () => (FakeRecorder.failStart = true)],
  ])("a recorder that %s: microphone released, its message, idle again", async (_name, breakIt) => {
    breakIt();
    render(<Host />);
    await startRecording();
    expect(stream.tracks[0].stopped).toBe(true);
    expect(alertText()).toBe("This browser can’t record audio here.");
    expect(dictate()).toHaveProperty("disabled", false);
    expect(dictate().getAttribute("aria-busy")).toBeNull();
  });
});

describe("failed uploads", () => {
  it.each([
    ["413", new ApiError("Too big", 413), "That recording is too long to transcribe. Try a shorter one.", false],
    ["429", new ApiError("", 429), "Daily dictation limit reached.", false],
    ["502", new ApiError("Bad gateway", 502), "Couldn’t transcribe right now. Try again in a moment.", true],
    ["no reply", new ApiError("Could not reach Tolvar. Check your connection and try again.", 0), "Could not reach Tolvar. Check your connection and try again.", true],
  ])("%s shows its message; a retry is offered only where it may help", async (_name, error, message, retry) => {
    render(<Host initial="keep" />);
    await startRecording();
    transcribe.fn.mockRejectedValueOnce(error);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await act(async () => recorder().finish());
    expect(alertText()).toBe(message);
    expect(area().value).toBe("keep");
    expect(screen.queryByRole("button", { name: "Try again" }) !== null).toBe(retry);
  });

  it("Try again sends the same recording once more and inserts its text", async () => {
    render(<Host initial="Hello" />);
    setCaret(5);
    await startRecording();
    transcribe.fn.mockRejectedValueOnce(new ApiError("Bad gateway", 502));
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await act(async () => recorder().finish(["first-take"]));
    transcribe.fn.mockResolvedValueOnce("world");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    });
    expect(transcribe.fn).toHaveBeenCalledTimes(2);
    expect(transcribe.fn.mock.calls[1][0]).toBe(transcribe.fn.mock.calls[0][0]);
    expect(area().value).toBe("Hello world");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(getUserMedia).toHaveBeenCalledTimes(1);
  });
});

describe("leaving the screen", () => {
  it("while starting: a late stream is stopped at once", async () => {
    const late = deferred<FakeStream>();
    getUserMedia.mockReturnValueOnce(late.promise);
    const view = render(<Host />);
    await startRecording();
    expect(dictate().getAttribute("aria-busy")).toBe("true");
    view.unmount();
    await act(async () => late.resolve(stream));
    expect(stream.tracks[0].stopped).toBe(true);
    expect(FakeRecorder.instances).toEqual([]);
  });

  it("while recording: the recorder stops, the microphone is released, nothing is uploaded", async () => {
    const view = render(<Host />);
    await startRecording();
    view.unmount();
    expect(recorder().stopCalls).toBe(1);
    expect(stream.tracks[0].stopped).toBe(true);
    recorder().finish();
    expect(transcribe.fn).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(200_000));
    expect(recorder().stopCalls).toBe(1);
  });

  it("while transcribing: nothing is delivered", async () => {
    const view = render(<Host />);
    await startRecording();
    const reply = deferred<string>();
    transcribe.fn.mockReturnValueOnce(reply.promise);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    recorder().finish();
    view.unmount();
    await act(async () => reply.resolve("late words"));
    expect(delivered).toEqual([]);
  });
});

it("without a text area the text goes to the end", async () => {
  const got: [string, number][] = [];
  render(<DictationButton context="journal" onText={(text, caret) => got.push([text, caret])} />);
  await startRecording();
  await stopAndReply("hello");
  expect(got).toEqual([["hello", Number.MAX_SAFE_INTEGER]]);
  expect(transcribe.fn.mock.calls[0][1]).toBe("journal");
});
