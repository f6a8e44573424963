// The chat page against msw and a stand-in store: what it sends, what the log
// shows, the error box with Retry, the voice dock and the composer.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { ASSISTANT_TIME_LIMIT_MS, UPLOAD_TIME_LIMIT_MS, WRITE_TIME_LIMIT_MS } from "../../api";
import { deferred } from "../../../tests/support/store";
import { makeUser, setUpUser } from "../../../tests/support/standInStore";
import { ChatPage } from "./ChatPage";
import { ChatTitle } from "./ChatTitle";
import { createDesktopRecognition, defaultTiming } from "./desktopRecognition";
import { FakeRecorder, fakePlatform, resetFakeMicrophone } from "../../../tests/support/microphone";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

/** A recogniser the test drives: it records what the page asked and delivers what the test says. */
class FakeRecognition {
  static made: FakeRecognition[] = [];
  lang = "";
  continuous = false;
  interimResults = false;
  maxAlternatives = 1;
  onresult: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onend: ((event: unknown) => void) | null = null;
  onaudioend: ((event: unknown) => void) | null = null;
  starts = 0;
  stops = 0;
  aborts = 0;
  constructor() {
    FakeRecognition.made.push(this);
  }
  start() {
    this.starts += 1;
  }
  stop() {
    this.stops += 1;
  }
  abort() {
    this.aborts += 1;
  }
  say(transcript: string) {
    act(() => {
      this.onresult?.({ results: [[{ transcript }]] });
      this.onend?.(new Event("end"));
    });
  }
  /** The microphone has stopped; recognition goes on. */
  audioEnd() {
    act(() => {
      this.onaudioend?.(new Event("audioend"));
    });
  }
  fail(error: string) {
    act(() => {
      this.onerror?.({ error });
      this.onend?.(new Event("end"));
    });
  }
}

const speech = window as unknown as { SpeechRecognition?: unknown; webkitSpeechRecognition?: unknown };
const lastRecogniser = () => FakeRecognition.made[FakeRecognition.made.length - 1];

let chatBodies: unknown[];

function usage(remaining: number) {
  server.use(
    http.get(api("/usage/voice"), () =>
      HttpResponse.json({ status: true, data: { used_seconds: 600 - remaining, limit_seconds: 600, remaining_seconds: remaining } }),
    ),
  );
}

/** POST /chat answers with this envelope data (or this reply). */
function chatAnswers(...replies: (unknown | (() => Response | Promise<Response>))[]) {
  let call = 0;
  server.use(
    http.post(api("/chat"), async ({ request }) => {
      chatBodies.push(await request.json());
      const reply = replies[Math.min(call++, replies.length - 1)];
      if (typeof reply === "function") return (reply as () => Response)();
      return HttpResponse.json({ status: true, data: reply });
    }),
  );
}

function Elsewhere() {
  return <div aria-label="elsewhere">{useLocation().pathname}</div>;
}

function renderChat() {
  return render(
    <MemoryRouter initialEntries={["/chat"]}>
      <Routes>
        <Route path="/chat" element={<ChatPage />} />
        <Route path="*" element={<Elsewhere />} />
      </Routes>
    </MemoryRouter>,
  );
}

const box = () => screen.getByRole("textbox", { name: "Message Tolvar" }) as HTMLTextAreaElement;
const sendButton = () => screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;
const mic = () => document.querySelector(".voice-btn") as HTMLButtonElement;
const bubbles = () => [...document.querySelectorAll(".bubble:not(.typing)")].map((b) => `${b.classList[1]}: ${b.textContent}`);
const voiceLabel = () => document.querySelector(".voice-label")!.textContent;
const quota = () => document.querySelector(".voice-left")?.textContent ?? null;
const alert = () => screen.queryByRole("alert")?.textContent ?? null;
const chatPosts = () => sent.filter((line) => line === "POST /chat").length;

/**
 * While the test runs on fake timers: moves the clock on a millisecond at a
 * time (the mocked service and the fake recorder answer on timers too) until
 * the check holds, for at most a second of fake time.
 */
async function untilOnFakeTime(check: () => void) {
  for (let step = 0; ; step++) {
    try {
      check();
      return;
    } catch (failure) {
      if (step >= 1000) throw failure;
    }
    await act(() => vi.advanceTimersByTimeAsync(1));
  }
}

async function typeAndSend(user: ReturnType<typeof userEvent.setup>, text: string) {
  await user.click(box());
  await user.keyboard(text);
  await user.keyboard("{Enter}");
}

beforeEach(() => {
  setUpUser();
  chatBodies = [];
  FakeRecognition.made = [];
  delete speech.SpeechRecognition;
  delete speech.webkitSpeechRecognition;
  usage(600);
});

afterEach(() => {
  delete speech.SpeechRecognition;
  delete speech.webkitSpeechRecognition;
});

describe("the welcome", () => {
  it.each([
    ["Ada", "What’s on your mind, Ada?", 1],
    ["", "What’s on your mind?", 0],
  ])("first name %j: %j", (firstName, heading, breaks) => {
    setUpUser({ user: makeUser({ first_name: firstName, last_name: "" }) });
    renderChat();
    const h2 = screen.getByRole("heading", { level: 2 });
    expect(h2.textContent).toBe(heading);
    expect(h2.querySelectorAll("br")).toHaveLength(breaks);
    expect(screen.getByText("Tap the mic and talk it through. Tolvar will take it from there.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "New conversation" })).toBeNull();
  });
});

describe("sending", () => {
  it("a typed message: the box empties, the user's bubble, the typing bubble, then the reply", async () => {
    const reply = deferred<Response>();
    chatAnswers(() => reply.promise);
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "  Plan my morning  ");

    expect(box().value).toBe("");
    expect(bubbles()).toEqual(["user: Plan my morning"]);
    expect(screen.getByRole("status", { name: "Tolvar is typing" })).toBeTruthy();
    expect(voiceLabel()).toBe("Tolvar is thinking…");
    expect(mic().disabled).toBe(true);
    expect(screen.getByRole("button", { name: "New conversation" })).toHaveProperty("disabled", true);

    await act(async () => reply.resolve(HttpResponse.json({ status: true, data: { reply: "Start with <b>tea</b>.\nThen write." } })));
    await waitFor(() => expect(bubbles()).toEqual(["user: Plan my morning", "assistant: Start with <b>tea</b>.\nThen write."]));
    expect(document.querySelector(".bubble.assistant b")).toBeNull();
    expect(chatBodies).toEqual([{ message: "Plan my morning" }]);
    expect(screen.queryByRole("status", { name: "Tolvar is typing" })).toBeNull();
    expect(voiceLabel()).toBe("Tap to speak");
  });

  it("a blank text sends nothing: Send stays disabled and Enter does nothing", async () => {
    chatAnswers({ reply: "never" });
    const user = userEvent.setup();
    renderChat();
    await user.click(box());
    await user.keyboard("   ");
    expect(sendButton().disabled).toBe(true);
    await user.keyboard("{Enter}");
    expect(chatPosts()).toBe(0);
    expect(bubbles()).toEqual([]);
  });

  it("while a reply is awaited the next text waits in the box; Shift+Enter breaks the line; an input method's Enter does not send", async () => {
    const reply = deferred<Response>();
    chatAnswers(() => reply.promise, { reply: "Second answer" });
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "First");
    await user.keyboard("Second{Shift>}{Enter}{/Shift}line");
    expect(box().value).toBe("Second\nline");
    expect(sendButton().disabled).toBe(true);
    await user.keyboard("{Enter}");
    expect(box().value).toBe("Second\nline");
    expect(chatPosts()).toBe(1);

    await act(async () => reply.resolve(HttpResponse.json({ status: true, data: "First answer" })));
    await waitFor(() => expect(sendButton().disabled).toBe(false));
    fireEvent.keyDown(box(), { key: "Enter", isComposing: true });
    expect(chatPosts()).toBe(1);
    await user.click(sendButton());
    await waitFor(() => expect(bubbles()).toEqual(["user: First", "assistant: First answer", "user: Second\nline", "assistant: Second answer"]));
    expect(box().value).toBe("");
  });

  it("a failure shows the service's text with Retry; Retry sends the same text once more without a second bubble", async () => {
    chatAnswers(
      () => HttpResponse.json({ status: false, error: "The assistant is resting." }, { status: 500 }),
      { message: "Back again." },
    );
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "Hello");
    await waitFor(() => expect(alert()).toBe("The assistant is resting.Retry"));
    expect(bubbles()).toEqual(["user: Hello"]);

    await user.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(bubbles()).toEqual(["user: Hello", "assistant: Back again."]));
    expect(alert()).toBeNull();
    expect(chatBodies).toEqual([{ message: "Hello" }, { message: "Hello" }]);
  });

  it("a reply that leaks a database error is not shown: the server-problem message with Retry", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    chatAnswers({ reply: 'relation "chat_memory" does not exist' });
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "Hello");
    await waitFor(() =>
      expect(alert()).toBe(
        "Tolvar couldn’t finish that request because of a server problem. Please try again in a moment.Retry",
      ),
    );
    expect(document.body.textContent).not.toContain("chat_memory");
    expect(logged).toHaveBeenCalledWith("Tolvar chat error:", 'relation "chat_memory" does not exist');
  });

  it("waits for a slow assistant past the save limit, and gives up at the assistant's own limit with Retry", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const slow = deferred<Response>();
      chatAnswers(() => slow.promise, () => new Promise<never>(() => {}));
      renderChat();
      fireEvent.change(box(), { target: { value: "Plan my week" } });
      fireEvent.click(sendButton());
      await act(() => vi.advanceTimersByTimeAsync(WRITE_TIME_LIMIT_MS * 2));
      expect(alert()).toBeNull();
      expect(screen.getByRole("status", { name: "Tolvar is typing" })).toBeTruthy();
      slow.resolve(HttpResponse.json({ status: true, data: { reply: "Here is the week." } }));
      await untilOnFakeTime(() => expect(bubbles()).toEqual(["user: Plan my week", "assistant: Here is the week."]));

      fireEvent.change(box(), { target: { value: "And the next?" } });
      fireEvent.click(sendButton());
      await act(() => vi.advanceTimersByTimeAsync(ASSISTANT_TIME_LIMIT_MS - 1));
      expect(alert()).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(1));
      await untilOnFakeTime(() => expect(alert()).toBe("Tolvar did not answer in time. Try again in a moment.Retry"));
      expect(screen.queryByRole("status", { name: "Tolvar is typing" })).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a megabyte-long answer is shown cut to a length the page lays out at once", async () => {
    chatAnswers({ reply: "a".repeat(1_000_000) });
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "Tell me everything");
    await waitFor(() => expect(document.querySelector(".bubble.assistant:not(.typing)")).not.toBeNull());
    const shown = document.querySelector(".bubble.assistant:not(.typing)")!.textContent!;
    expect(shown).toHaveLength(10_000);
    expect(shown.endsWith("a…")).toBe(true);
  });

  it("an unreachable service shows the transport's text", async () => {
    server.use(http.post(api("/chat"), () => HttpResponse.error()));
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "Hello");
    await waitFor(() => expect(alert()).toBe("Could not reach Tolvar. Check your connection and try again.Retry"));
  });

  it("New conversation returns to the welcome and clears the error and Retry", async () => {
    chatAnswers({ reply: "One" }, () => HttpResponse.json({ status: false, error: "Nope." }, { status: 500 }));
    const user = userEvent.setup();
    renderChat();
    await typeAndSend(user, "First");
    await waitFor(() => expect(bubbles()).toHaveLength(2));
    await typeAndSend(user, "Second");
    await waitFor(() => expect(alert()).toBe("Nope.Retry"));

    await user.click(screen.getByRole("button", { name: "New conversation" }));
    expect(bubbles()).toEqual([]);
    expect(alert()).toBeNull();
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("What’s on your mind, Ada?");
    expect(chatPosts()).toBe(2);
  });

  it("a reply arriving after the page has gone is dropped quietly", async () => {
    const reply = deferred<Response>();
    chatAnswers(() => reply.promise);
    const user = userEvent.setup();
    const view = renderChat();
    await typeAndSend(user, "Hello");
    view.unmount();
    await act(async () => reply.resolve(HttpResponse.json({ status: true, data: { reply: "Late" } })));
    expect(document.body.textContent).toBe("");
  });

  it("the log follows its end, at once when the user prefers reduced motion", async () => {
    chatAnswers({ reply: "Hi" });
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const reduced = vi.spyOn(window, "matchMedia").mockImplementation(
      (query: string) => ({ matches: query.includes("reduce"), media: query }) as MediaQueryList,
    );
    const user = userEvent.setup();
    renderChat();
    expect(scrolled).not.toHaveBeenCalled();
    await typeAndSend(user, "Hello");
    await waitFor(() => expect(bubbles()).toHaveLength(2));
    expect(scrolled).toHaveBeenLastCalledWith({ block: "end", behavior: "auto" });
    reduced.mockRestore();
  });
});

describe("the voice dock", () => {
  it("a spoken result: listening, the user's bubble and the reply; language en-US", async () => {
    speech.SpeechRecognition = FakeRecognition;
    chatAnswers({ reply: "Sounds good." });
    const user = userEvent.setup();
    renderChat();
    await waitFor(() => expect(quota()).toBe("10 min voice left today"));
    expect(voiceLabel()).toBe("Tap to speak");
    expect(mic().getAttribute("aria-label")).toBe("Tap to speak to Tolvar");

    await user.click(mic());
    const heard = lastRecogniser();
    expect(heard.lang).toBe("en-US");
    expect(heard.starts).toBe(1);
    expect(voiceLabel()).toBe("Listening… speak now");
    expect(mic().className).toBe("voice-btn is-listening");
    expect(mic().getAttribute("aria-label")).toBe("Listening");
    expect(sendButton().disabled).toBe(true);

    heard.say("Plan my day");
    await waitFor(() => expect(bubbles()).toEqual(["user: Plan my day", "assistant: Sounds good."]));
    expect(voiceLabel()).toBe("Tap to speak");
  });

  it("the platform's own recogniser keeps listening after the microphone stops, until its result", async () => {
    speech.SpeechRecognition = FakeRecognition;
    chatAnswers({ reply: "Done." });
    const user = userEvent.setup();
    renderChat();
    await user.click(mic());
    const heard = lastRecogniser();
    heard.audioEnd();
    expect(voiceLabel()).toBe("Listening… speak now");
    expect(mic().className).toBe("voice-btn is-listening");
    heard.say("Book a table");
    await waitFor(() => expect(bubbles()).toEqual(["user: Book a table", "assistant: Done."]));
    expect(voiceLabel()).toBe("Tap to speak");
  });

  it("the prefixed interface serves when the standard one is missing; a second press ends the utterance", async () => {
    speech.webkitSpeechRecognition = FakeRecognition;
    const user = userEvent.setup();
    renderChat();
    await user.click(mic());
    await user.click(mic());
    expect(FakeRecognition.made).toHaveLength(1);
    expect(lastRecogniser().stops).toBe(1);
  });

  it("a transcript of spaces sends nothing and adds no bubble", async () => {
    speech.SpeechRecognition = FakeRecognition;
    const user = userEvent.setup();
    renderChat();
    await user.click(mic());
    lastRecogniser().say("   ");
    expect(bubbles()).toEqual([]);
    expect(chatPosts()).toBe(0);
    expect(voiceLabel()).toBe("Tap to speak");
  });

  it("without speech recognition the mic invites typing and the text area takes the focus", async () => {
    const user = userEvent.setup();
    renderChat();
    await user.click(mic());
    expect(alert()).toBe("This browser has no speech recognition. Type instead, or use Chrome.");
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(document.activeElement).toBe(box());
  });

  it.each([
    [0, "0 min voice left today"],
    [-5, "0 min voice left today"],
  ])("with %d seconds left the mic refuses with the voice-time message and starts nothing", async (left, line) => {
    speech.SpeechRecognition = FakeRecognition;
    usage(left);
    const user = userEvent.setup();
    renderChat();
    await waitFor(() => expect(quota()).toBe(line));
    expect(mic().disabled).toBe(false);
    await user.click(mic());
    expect(alert()).toBe("You’ve used today’s voice time. It resets tomorrow.");
    expect(FakeRecognition.made).toHaveLength(0);
  });

  it("when the usage cannot be loaded there is no quota line and the mic still works", async () => {
    speech.SpeechRecognition = FakeRecognition;
    server.use(http.get(api("/usage/voice"), () => HttpResponse.json({ status: false, error: "No." }, { status: 500 })));
    const user = userEvent.setup();
    renderChat();
    await waitFor(() => expect(sent).toContain("GET /usage/voice"));
    await user.click(mic());
    expect(lastRecogniser().starts).toBe(1);
    expect(quota()).toBeNull();
    expect(alert()).toBeNull();
    expect(sent.filter((line) => line === "GET /usage/voice")).toHaveLength(1);
  });

  it.each([
    ["not-allowed", "Microphone access is blocked. Allow it and try again, or type instead."],
    ["service-not-allowed", "Speech recognition isn’t allowed here. Type instead."],
    ["audio-capture", "No microphone found. Plug one in and try again, or type instead."],
    ["network", "Speech recognition couldn’t reach its service. Check your connection, or type instead."],
    ["no-speech", null],
    ["aborted", null],
  ])("a recognition error %j ends listening with %j and no Retry", async (code, message) => {
    speech.SpeechRecognition = FakeRecognition;
    const user = userEvent.setup();
    renderChat();
    await user.click(mic());
    lastRecogniser().fail(code);
    expect(voiceLabel()).toBe("Tap to speak");
    expect(alert()).toBe(message);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("the next press clears a recognition message; a failed send keeps its error and Retry, which waits while listening", async () => {
    speech.SpeechRecognition = FakeRecognition;
    chatAnswers(() => HttpResponse.json({ status: false, error: "Nope." }, { status: 500 }));
    const user = userEvent.setup();
    renderChat();
    await user.click(mic());
    lastRecogniser().fail("audio-capture");
    expect(alert()).not.toBeNull();
    await user.click(mic());
    expect(alert()).toBeNull();
    lastRecogniser().say("Hello");
    await waitFor(() => expect(alert()).toBe("Nope.Retry"));
    await user.click(mic());
    expect(alert()).toBe("Nope.Retry");
    expect(screen.getByRole("button", { name: "Retry" })).toHaveProperty("disabled", true);
    lastRecogniser().fail("no-speech");
    expect(screen.getByRole("button", { name: "Retry" })).toHaveProperty("disabled", false);
  });

  it("leaving the page while listening aborts the recogniser", async () => {
    speech.SpeechRecognition = FakeRecognition;
    const user = userEvent.setup();
    const view = renderChat();
    await user.click(mic());
    view.unmount();
    expect(lastRecogniser().aborts).toBe(1);
  });
});

describe("the desktop's recogniser (recording and the service's transcription)", () => {
  beforeEach(() => {
    resetFakeMicrophone();
    // Only the presses end an utterance here.
    speech.SpeechRecognition = createDesktopRecognition(fakePlatform({ AudioContext: undefined }), defaultTiming);
  });

  function transcription(answer: () => Response | Promise<Response>) {
    server.use(http.post(api("/transcribe"), answer));
  }

  async function speakAndStop(user: ReturnType<typeof userEvent.setup>) {
    await user.click(mic());
    await waitFor(() => expect(FakeRecorder.made[0]?.state).toBe("recording"));
    expect(voiceLabel()).toBe("Listening… speak now");
    await user.click(mic());
  }

  it("from the second press until the text arrives: transcribing, the mic and Send disabled; then the message goes", async () => {
    const upload = deferred<Response>();
    transcription(() => upload.promise);
    chatAnswers({ reply: "Noted." });
    const user = userEvent.setup();
    renderChat();
    await user.type(box(), "draft");
    await speakAndStop(user);

    await waitFor(() => expect(sent).toContain("POST /transcribe"));
    expect(voiceLabel()).toBe("Transcribing…");
    expect(mic().disabled).toBe(true);
    expect(mic().className).toBe("voice-btn");
    expect(sendButton().disabled).toBe(true);

    upload.resolve(HttpResponse.json({ status: true, data: { text: "Call the dentist" } }));
    await waitFor(() => expect(bubbles()).toEqual(["user: Call the dentist", "assistant: Noted."]));
    expect(voiceLabel()).toBe("Tap to speak");
    expect(mic().disabled).toBe(false);
    expect(chatBodies).toEqual([{ message: "Call the dentist" }]);
  });

  it("an upload that never answers ends at its time limit with the network message; the mic works again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      transcription(() => new Promise<never>(() => {}));
      renderChat();
      fireEvent.click(mic());
      await untilOnFakeTime(() => expect(FakeRecorder.made[0]?.state).toBe("recording"));
      fireEvent.click(mic());
      // The recorder hands over what it recorded a moment after it stops.
      await untilOnFakeTime(() => expect(sent).toContain("POST /transcribe"));
      expect(voiceLabel()).toBe("Transcribing…");
      // The upload went out a moment before the service saw it.
      await act(() => vi.advanceTimersByTimeAsync(UPLOAD_TIME_LIMIT_MS - 1000));
      expect(voiceLabel()).toBe("Transcribing…");
      await act(() => vi.advanceTimersByTimeAsync(1000));
      await untilOnFakeTime(() =>
        expect(alert()).toBe("Speech recognition couldn’t reach its service. Check your connection, or type instead."),
      );
      expect(voiceLabel()).toBe("Tap to speak");
      expect(mic().disabled).toBe(false);
      expect(chatPosts()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["429", 429, "Daily limit reached", "You’ve used today’s voice time. It resets tomorrow."],
    ["413", 413, "Payload too large", "That recording is too long to transcribe. Try a shorter one."],
    ["500", 500, "Internal error", "Speech recognition couldn’t reach its service. Check your connection, or type instead."],
    ["502", 502, "", "Speech recognition couldn’t reach its service. Check your connection, or type instead."],
    ["no reply", null, "", "Speech recognition couldn’t reach its service. Check your connection, or type instead."],
    ["400 with a reason", 400, "Unsupported audio format", "Unsupported audio format"],
    ["400 without one: the reply's status text", 400, "", "Bad Request"],
  ])("a transcription answered %s (status %s, error %j) reads %j; nothing is sent", async (_, status, error, message) => {
    transcription(() =>
      status === null ? HttpResponse.error() : HttpResponse.json({ status: false, ...(error ? { error } : {}) }, { status }),
    );
    const user = userEvent.setup();
    renderChat();
    await speakAndStop(user);
    await waitFor(() => expect(alert()).toBe(message));
    expect(voiceLabel()).toBe("Tap to speak");
    expect(mic().disabled).toBe(false);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(chatPosts()).toBe(0);
  });
});

describe("the chat's title area", () => {
  function renderTitle(personaId: number) {
    setUpUser({ user: makeUser({ persona_id: personaId }) });
    render(
      <MemoryRouter initialEntries={["/chat"]}>
        <Routes>
          <Route path="/chat" element={<ChatTitle />} />
          <Route path="*" element={<Elsewhere />} />
        </Routes>
      </MemoryRouter>,
    );
  }

  it.each([
    [1, "Hype Friend", "Energetic, encouraging, and in your corner."],
    [2, "Nurturing Elder", "Warm, steady, and patient."],
    [3, "Coach", "Direct, structured, and accountable."],
    [4, "Calm Companion", "Quiet, grounding, and clear."],
    [5, "Big Sibling", "Honest, supportive, and practical."],
    [9, "Choose a personality", null],
  ])("persona %d: %j", async (id, name, blurb) => {
    renderTitle(id);
    const area = document.querySelector(".topbar-chat") as HTMLElement;
    expect(within(area).getByRole("heading", { level: 1 }).textContent).toBe("Tolvar");
    const chip = within(area).getByRole("link", { name });
    expect(chip.className).toBe("persona-chip");
    expect(chip.getAttribute("title")).toBe("Change personality");
    expect(chip.querySelector(".persona-name")!.textContent).toBe(name);
    expect(area.querySelector(".topbar-sub")?.textContent ?? null).toBe(blurb);
    await userEvent.setup().click(chip);
    expect(screen.getByLabelText("elsewhere").textContent).toBe("/profile");
  });
});
