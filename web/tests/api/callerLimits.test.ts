// Each caller's requests wait as long as their kind allows: the assistant's
// answers and the recordings' uploads their own longer limit, not a save's.
import { http } from "msw";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, ASSISTANT_TIME_LIMIT_MS, UPLOAD_TIME_LIMIT_MS, WRITE_TIME_LIMIT_MS } from "../../src/api";
import { sendChatMessage } from "../../src/features/chat/chat";
import { transcribe } from "../../src/features/chat/desktopRecognition";
import { transcribeRecording } from "../../src/features/dictation/recording";
import { scanNote } from "../../src/features/notes/api";
import { sendNote } from "../../src/features/notes/noteDocument";
import { findLandedTask } from "../../src/features/tasks/landedTask";
import { api, server, useMswServer } from "../support/msw";

useMswServer();

afterEach(() => {
  vi.useRealTimers();
});

describe("how long each caller waits", () => {
  it.each<[string, string, () => Promise<unknown>, number]>([
    ["a chat message", "/chat", () => sendChatMessage("Plan my day"), ASSISTANT_TIME_LIMIT_MS],
    ["a note's scan", "/notes/9/scan", () => scanNote(9), ASSISTANT_TIME_LIMIT_MS],
    ["dictation's upload", "/transcribe", () => transcribeRecording(new Blob(["x"]), "note"), UPLOAD_TIME_LIMIT_MS],
    ["the desktop recogniser's upload", "/transcribe", () => transcribe(new Blob(["x"]), "en"), UPLOAD_TIME_LIMIT_MS],
    // A look-up inside a save is part of that save: it shares the save's limit.
    ["a task create's look-up", "GET /tasks", () => findLandedTask({ input: { title: "Run" }, sentAt: 0 }), WRITE_TIME_LIMIT_MS],
    [
      "a note create's look-up",
      "GET /notes",
      () => sendNote({ title: "", body: "Idea" }, null, { doc: { title: "", body: "Idea" }, at: 0 }, () => {}),
      WRITE_TIME_LIMIT_MS,
    ],
  ])("%s gives up after its own limit", async (_name, path, call, limit) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const [method, where] = path.startsWith("GET ") ? ["get", path.slice(4)] : ["post", path];
    server.use(http[method as "get" | "post"](api(where), () => new Promise<never>(() => {})));
    let outcome: unknown = "waiting";
    call().then(
      () => (outcome = "answered"),
      (error: unknown) => (outcome = error),
    );
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(outcome).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toBeInstanceOf(ApiError);
    expect(outcome).toMatchObject({ status: 0, timedOut: true });
  });
});
