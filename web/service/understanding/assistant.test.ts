// @vitest-environment node
// The assistant over HTTP, against a small model server made here that speaks
// the chat-completions protocol, and without any model server.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "../testing";
import { HISTORY_CHARACTERS, REPLY_LIMIT, completionsUrl, modelServer, type ChatModel } from "./assistant";

for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

/** What the stand-in model server does with the next request. */
let behaviour: { status: number; body: string; delayMs: number };
const received: { path: string; headers: Record<string, string | string[] | undefined>; body: any }[] = [];
let standIn: Server;
let standInUrl: string;

const completion = (content: unknown) => JSON.stringify({ id: "c1", object: "chat.completion", choices: [{ index: 0, message: { role: "assistant", content } }] });

beforeAll(async () => {
  standIn = createServer((req, res) => {
    let text = "";
    req.on("data", (chunk) => (text += chunk));
    req.on("end", () => {
      received.push({ path: req.url ?? "", headers: req.headers, body: JSON.parse(text) });
      setTimeout(() => {
        if (res.destroyed) return;
        res.writeHead(behaviour.status, { "Content-Type": "application/json" });
        res.end(behaviour.body);
      }, behaviour.delayMs);
    });
  });
  await new Promise<void>((resolve) => standIn.listen(0, "127.0.0.1", resolve));
  standInUrl = `http://127.0.0.1:${(standIn.address() as AddressInfo).port}/v1`;
});

afterAll(() => {
  standIn.closeAllConnections();
  standIn.close();
});

/** A test service whose assistant asks the model made when the service starts (none for null). */
function serviceFor(assistant: () => ChatModel | null | Promise<ChatModel>) {
  let service: TestService;
  let token: string;
  beforeAll(async () => {
    service = await startTestService({ port: 0, assistant: await assistant() });
  });
  afterAll(() => service.close());
  const control = async (path: string, body?: unknown) => {
    const reply = await fetch(`${service.controlUrl}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body ?? {}),
    });
    if (!reply.ok) throw new Error(`${path}: ${await reply.text()}`);
    return reply.json();
  };
  beforeEach(async () => {
    behaviour = { status: 200, body: completion("Start with the report."), delayMs: 0 };
    received.length = 0;
    await control("/reset");
    // Wednesday 7 May 2025, 10:30 in Colombo.
    await control("/config", { now: "2025-05-07T05:00:00Z" });
    await control("/seed", {
      users: [{ id: 7, email: "ann@example.com", firstName: "Ann", personaId: 3, timezone: "Asia/Colombo" }],
      tasks: [
        { owner: 7, title: "Stand-up", dueDate: "2025-05-07", dueTime: "09:00", status: "Completed" },
        { owner: 7, title: "Write the report", dueDate: "2025-05-07", dueTime: "14:00" },
        { owner: 7, title: "Water the plants", dueDate: "2025-05-07" },
        { owner: 7, title: "Tomorrow's thing", dueDate: "2025-05-08" },
      ],
      focus: [{ user: 7, days: { "2025-05-05": 1800, "2025-05-07": 1500, "2025-05-04": 3600 } }],
      journal: [
        { user: 7, date: "2025-05-05", body: "Fine", mood: 4 },
        { user: 7, date: "2025-05-06", body: "No mood" },
      ],
    });
    token = (await control("/sign-in", { user: 7 })).accessToken;
  });
  const chat = async (message: string, bearer = token) => {
    const reply = await fetch(`${service.url}/chat`, {
      method: "POST",
      headers: { Authorization: `Bearer ${bearer}`, "Content-Type": "application/json" },
      body: JSON.stringify({ message }),
    });
    return { status: reply.status, json: (await reply.json()) as any };
  };
  const clearMemory = () => fetch(`${service.url}/privacy/memory`, { method: "DELETE", headers: { Authorization: `Bearer ${token}` } });
  return { chat, clearMemory };
}

describe("with a model server", () => {
  const { chat, clearMemory } = serviceFor(() => modelServer({ url: standInUrl, model: "tiny-chat", key: "s3cret", timeoutMs: 1500 }));

  it("asks it with the persona, the user's day and the conversation so far, and answers with its words", async () => {
    expect(await chat("What first?")).toEqual({ status: 200, json: { status: true, data: { reply: "Start with the report." } } });
    const [first] = received;
    expect(first.path).toBe("/v1/chat/completions");
    expect(first.headers.authorization).toBe("Bearer s3cret");
    expect(first.body.model).toBe("tiny-chat");
    const [system, user] = first.body.messages;
    expect(system.role).toBe("system");
    for (const fact of [
      "“Coach” personality: Direct, structured, and accountable.",
      "first name is Ann",
      "2025-05-07, 10:30",
      "- 09:00 · Stand-up (done)",
      "- 14:00 · Write the report (open)",
      "- any time · Water the plants (open)",
      "Focused today: 25 min; this week: 55 min.",
      "Latest journal mood: Good (2025-05-05).",
    ]) {
      expect(system.content).toContain(fact);
    }
    expect(system.content).not.toContain("Tomorrow's thing");
    expect(user).toEqual({ role: "user", content: "What first?" });

    behaviour.body = completion("Then the plants.");
    await chat("And then?");
    expect(received[1].body.messages.slice(1)).toEqual([
      { role: "user", content: "What first?" },
      { role: "assistant", content: "Start with the report." },
      { role: "user", content: "And then?" },
    ]);

    // Clearing the assistant's memory starts the conversation afresh.
    expect((await clearMemory()).status).toBe(200);
    await chat("Hello again");
    expect(received[2].body.messages.slice(1)).toEqual([{ role: "user", content: "Hello again" }]);
  });

  it.each([
    ["a slow answer", { status: 200, body: completion("late"), delayMs: 3000 }, 504, /did not answer within 2 s/],
    ["an error", { status: 500, body: JSON.stringify({ error: "out of memory" }), delayMs: 0 }, 502, /answered with an error \(HTTP 500\)/],
    ["a reply that is not JSON", { status: 200, body: "<html>hi</html>", delayMs: 0 }, 502, /could not read as a chat answer/],
    ["a reply without an answer", { status: 200, body: JSON.stringify({ choices: [] }), delayMs: 0 }, 502, /could not read as a chat answer/],
    ["an empty answer", { status: 200, body: completion("  "), delayMs: 0 }, 502, /could not read as a chat answer/],
  ])("%s is a clear refusal, and the turn is not kept", async (_name, answer, status, text) => {
    behaviour = answer;
    const reply = await chat("Help");
    expect(reply.status).toBe(status);
    expect(reply.json.status).toBe(false);
    expect(reply.json.error).toMatch(text);
    expect(reply.json.error).not.toContain("s3cret");
    // The client shows a 5xx text only up to 160 characters.
    expect(reply.json.error.length).toBeLessThan(160);
    behaviour = { status: 200, body: completion("ok"), delayMs: 0 };
    await chat("Again");
    expect(received[received.length - 1].body.messages.slice(1)).toEqual([{ role: "user", content: "Again" }]);
  });

  it("keeps and answers at most 8,000 characters of a reply, and sends a bounded conversation", async () => {
    behaviour.body = completion("word ".repeat(200_000));
    const long = await chat("Tell me everything");
    expect(long.status).toBe(200);
    expect(long.json.data.reply).toHaveLength(REPLY_LIMIT);
    expect(long.json.data.reply.endsWith("…")).toBe(true);
    // A pair of UTF-16 units is never cut in half.
    behaviour.body = completion("😀".repeat(REPLY_LIMIT));
    const emoji = (await chat("Smile")).json.data.reply as string;
    expect(emoji.length).toBeLessThanOrEqual(REPLY_LIMIT);
    expect(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(emoji)).toBe(false);
    behaviour.body = completion("Short.");
    for (let i = 0; i < 25; i++) await chat(`Turn ${i}`);
    const sent = received[received.length - 1].body.messages.slice(1) as { role: string; content: string }[];
    expect(sent.length).toBeLessThanOrEqual(21);
    expect(sent.at(-1)).toEqual({ role: "user", content: "Turn 24" });
    expect(sent.slice(0, -1).reduce((n, turn) => n + turn.content.length, 0)).toBeLessThanOrEqual(HISTORY_CHARACTERS);
    // Right after the long replies, what is sent stays within the budget too.
    await clearMemory();
    behaviour.body = completion("x".repeat(REPLY_LIMIT * 2));
    for (let i = 0; i < 5; i++) await chat(`Long ${i}`);
    const after = received[received.length - 1].body.messages.slice(1, -1) as { content: string }[];
    expect(after.reduce((n, turn) => n + turn.content.length, 0)).toBeLessThanOrEqual(HISTORY_CHARACTERS);
    expect(after.length).toBeGreaterThan(0);
  });

  it("refuses an empty message and a caller without a session before asking", async () => {
    expect((await chat("   ")).status).toBe(400);
    expect((await chat("Hi", "not-a-token")).status).toBe(401);
    expect(received).toEqual([]);
  });
});

describe("clearing the assistant's memory", () => {
  let dir: string;
  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), "tolvar-memory-"));
  });

  it("leaves none of the conversation's words in the data file", async () => {
    const file = join(dir, "tolvar.db");
    const service = await startTestService({ port: 0, data: file, assistant: modelServer({ url: standInUrl, model: "tiny-chat", timeoutMs: 5000 }) });
    try {
      const control = (path: string, body: unknown) =>
        fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then((r) => r.json());
      await control("/seed", { users: [{ id: 7, email: "ann@example.com" }] });
      const token = ((await control("/sign-in", { user: 7 })) as { accessToken: string }).accessToken;
      const headers = { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
      behaviour = { status: 200, body: completion("Reply-Marker-Zq7 ".repeat(400)), delayMs: 0 };
      for (let i = 0; i < 3; i++) {
        const sent = await fetch(`${service.url}/chat`, { method: "POST", headers, body: JSON.stringify({ message: `Message-Marker-Kx9 ${i}` }) });
        expect(sent.status).toBe(200);
      }
      expect((await fetch(`${service.url}/privacy/memory`, { method: "DELETE", headers })).status).toBe(200);
    } finally {
      await service.close();
    }
    const bytes = Buffer.concat([file, `${file}-wal`].flatMap((path) => {
      try {
        return [readFileSync(path)];
      } catch {
        return [];
      }
    }));
    expect(bytes.includes("Reply-Marker-Zq7")).toBe(false);
    expect(bytes.includes("Message-Marker-Kx9")).toBe(false);
    rmSync(dir, { recursive: true, force: true });
  });
});

describe("with a model server that is not there", () => {
  let gone = "";
  const { chat } = serviceFor(async () => {
    // A port that was just free: nothing listens there.
    const server = createServer();
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    gone = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    await new Promise((resolve) => server.close(resolve));
    return modelServer({ url: `${gone}/v1/chat/completions` });
  });

  it("says it could not reach it", async () => {
    const reply = await chat("Hi");
    expect(reply.status).toBe(502);
    expect(reply.json.error).toBe(`Tolvar could not reach the assistant’s model server at ${gone}. Is it running?`);
  });
});

describe("without a model server", () => {
  const { chat } = serviceFor(() => null);

  it.each([
    ["what's on today?", "Right, Ann. Today you have 3 tasks, 1 done:\n• 09:00 · Stand-up (done)\n• 14:00 · Write the report\n• any time · Water the plants"],
    ["What’s next?", "Right, Ann. Next up: Write the report at 14:00."],
    ["How much did I focus this week?", "Right, Ann. You’ve focused 55 minutes this week, 25 minutes of them today."],
    ["how much did I focus today", "Right, Ann. You’ve focused 25 minutes today."],
    ["what tasks do I have tomorrow?", "Right, Ann. Tomorrow you have 1 task:\n• any time · Tomorrow's thing"],
    ["how much did I focus on Monday?", "Right, Ann. You focused 30 minutes on Monday 5 May."],
  ])("answers %j from the user's own data", async (message, reply) => {
    expect((await chat(message)).json).toEqual({ status: true, data: { reply } });
    expect(received).toEqual([]);
  });

  it.each([["Should I take the job?"], ["add a task to buy milk"], ["I don't want to focus today"], ["hello"]])(
    "to %j says in the persona's voice that it needs a model server and how to name one",
    async (message) => {
      const { json } = await chat(message);
      expect(json.data.reply).toMatch(/^Right, Ann\. I can’t talk freely yet: I need a model server/);
      expect(json.data.reply).toContain("TOLVAR_ASSISTANT_URL");
      expect(json.data.reply).toContain("“what’s on today?”");
      expect(json.data.reply).toContain("llama.cpp’s server or Ollama");
    },
  );
});

describe("the model server's address", () => {
  it.each([
    ["http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1/chat/completions"],
    ["http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/chat/completions"],
    ["https://models.example/v1/chat/completions", "https://models.example/v1/chat/completions"],
  ])("%s asks %s", (address, endpoint) => {
    expect(completionsUrl(address).href).toBe(endpoint);
  });

  it.each([["ftp://models.example/v1"], ["not a url"]])("refuses %s", (address) => {
    expect(() => completionsUrl(address)).toThrow();
  });
});
