// @vitest-environment node
// The local service's notes and transcription over HTTP: what the list pages
// hold, what a note carries, and how an upload is read, recorded and refused.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "./testing";

// Node's own fetch and FormData, as a client would send them; the shared
// clean-up after each test still clears the page storage, so give it some.
for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

let service: TestService;
let token: string;

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});

afterAll(() => service.close());

async function control(path: string, body?: unknown, method = "POST"): Promise<any> {
  const reply = await fetch(`${service.controlUrl}${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`${path}: ${await reply.text()}`);
  return reply.json();
}

async function call(path: string, init: { method?: string; body?: unknown; form?: FormData | Blob; type?: string } = {}) {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  let body: BodyInit | undefined;
  if (init.form !== undefined) {
    body = init.form;
    if (init.type) headers["Content-Type"] = init.type;
  } else if (init.body !== undefined) {
    headers["Content-Type"] = "application/json";
    body = JSON.stringify(init.body);
  }
  const reply = await fetch(`${service.url}${path}`, { method: init.method ?? (body ? "POST" : "GET"), headers, body });
  return { status: reply.status, json: (await reply.json()) as any };
}

beforeEach(async () => {
  await control("/reset");
  await control("/seed", {
    users: [
      { id: 7, email: "ann@example.com", username: "ann" },
      { id: 8, email: "bo@example.com", username: "bo" },
    ],
    notes: [
      { owner: 7, body: "Groceries\nmilk\n  eggs", updatedAt: "2025-03-10T09:00:00Z", taskCount: 2 },
      { owner: 7, title: "Plan", body: "Ship the beta", updatedAt: "2025-03-12T09:00:00Z", scanned: true },
      { owner: 7, body: "   ", updatedAt: "2025-03-11T09:00:00Z" },
      { owner: 8, body: "Bo's secret milk", updatedAt: "2025-03-13T09:00:00Z" },
    ],
  });
  token = (await control("/sign-in", { user: 7 })).accessToken;
});

describe("notes", () => {
  it("lists the user's notes newest first, with titles, previews and counts, in pages", async () => {
    await control("/config", { notesPageSize: 2 });
    const first = await call("/notes");
    expect(first.json.data.notes.map((n: any) => [n.derived_title, n.preview, n.task_count])).toEqual([
      ["Plan", "Ship the beta", 0],
      ["Untitled note", "", 0],
    ]);
    expect(first.json.data.notes[0].body).toBeUndefined();
    const second = await call(`/notes?cursor=${first.json.data.next_cursor}`);
    expect(second.json.data.notes.map((n: any) => [n.derived_title, n.preview, n.task_count])).toEqual([["Groceries", "milk eggs", 2]]);
    expect(second.json.data.next_cursor).toBeNull();
    expect((await call("/notes?cursor=bogus")).status).toBe(400);
  });

  it("searches title and body, case-insensitively, and only the user's own", async () => {
    const found = await call("/notes?q=MILK");
    expect(found.json.data.notes.map((n: any) => n.derived_title)).toEqual(["Groceries"]);
    expect((await call("/notes?q=nothing")).json.data).toEqual({ notes: [], next_cursor: null });
  });

  it("creates, reads, updates and deletes, with the hashes following the body", async () => {
    const created = (await call("/notes", { body: { title: null, body: "Call the bank" } })).json.data;
    expect(created).toMatchObject({ title: null, body: "Call the bank", derived_title: "Call the bank", scanned_hash: null });
    expect(created.body_hash).toMatch(/^[0-9a-f]{16}$/);
    const read = (await call(`/notes/${created.id}`)).json.data;
    expect(read).toEqual({ note: created, suggestions: [], linked_tasks: [] });
    const saved = (await call(`/notes/${created.id}`, { method: "PUT", body: { title: "  Bank  ", body: "Call the bank today" } })).json.data;
    expect([saved.title, saved.body_hash === created.body_hash]).toEqual(["Bank", false]);
    expect((await call(`/notes/${created.id}`, { method: "DELETE" })).status).toBe(200);
    expect((await call(`/notes/${created.id}`)).status).toBe(404);
  });

  it.each([
    ["another user's note", "GET", "/notes/4", undefined, 404],
    ["a body that is not text", "POST", "/notes", { title: "x", body: 5 }, 400],
    ["a body over 50,000 characters", "POST", "/notes", { body: "a".repeat(50_001) }, 400],
  ])("refuses %s", async (_name, method, path, body, status) => {
    expect((await call(path, { method, body })).status).toBe(status);
  });

  it("a seeded scanned note carries its body hash as the scanned hash", async () => {
    const plan = (await call("/notes?q=plan")).json.data.notes[0];
    expect(plan.scanned_hash).toBe(plan.body_hash);
  });
});

describe("scans and suggestions", () => {
  async function newNote(body: string) {
    return (await call("/notes", { body: { body } })).json.data;
  }
  const detail = async (id: number) => (await call(`/notes/${id}`)).json.data;
  const post = (path: string, body: unknown = {}) => call(path, { body });

  it("a scan turns each \"- \" line into an open suggestion once, marks the note scanned and answers unchanged after", async () => {
    const note = await newNote("Week\n- call Bo\n  - book flights \n-not a task\n- call Bo");
    const scan = (await post(`/notes/${note.id}/scan`)).json.data;
    expect(scan.unchanged).toBe(false);
    expect(scan.suggestions.map((s: any) => [s.text, s.status, s.source])).toEqual([
      ["call Bo", "open", "ai"],
      ["book flights", "open", "ai"],
    ]);
    const read = await detail(note.id);
    expect(read.note.scanned_hash).toBe(read.note.body_hash);
    expect((await post(`/notes/${note.id}/scan`)).json.data).toMatchObject({ unchanged: true, suggestions: [] });
    await call(`/notes/${note.id}`, { method: "PUT", body: { body: "Week\n- call Bo\n- pay rent" } });
    const again = (await post(`/notes/${note.id}/scan`)).json.data;
    expect(again.suggestions.map((s: any) => s.text)).toEqual(["pay rent"]);
    expect((await detail(note.id)).suggestions.map((s: any) => s.text)).toEqual(["call Bo", "pay rent"]);
  });

  it("a scan reads a brain dump: the actions in its sentences, with their days in the user's zone", async () => {
    // Wednesday 7 May 2025, 09:00 in Colombo.
    await control("/config", { now: "2025-05-07T03:30:00Z" });
    await control("/seed", { users: [{ id: 9, email: "cy@example.com", timezone: "Asia/Colombo" }] });
    token = (await control("/sign-in", { user: 9 })).accessToken;
    const note = await newNote(
      "Feeling behind. I need to renew my passport before the 3rd.\nThe kitchen tap drips again, call the plumber tomorrow at 5pm!\nWork was fine.",
    );
    const scan = (await post(`/notes/${note.id}/scan`)).json.data;
    expect(scan.suggestions.map((s: any) => [s.text, s.due_date, s.status, s.source])).toEqual([
      ["Renew my passport", "2025-06-03", "open", "ai"],
      ["call the plumber", "2025-05-08", "open", "ai"],
    ]);
    // Added on the day the scan read, the task keeps the time it read too.
    const [passport, plumber] = scan.suggestions;
    await post(`/notes/${note.id}/suggestions/${plumber.id}/add`, { text: "Call the plumber about the tap", due_date: "2025-05-08" });
    await post(`/notes/${note.id}/suggestions/${passport.id}/add`, { text: "Renew my passport", due_date: "2025-05-20" });
    const linked = (await detail(note.id)).linked_tasks.map((t: any) => [t.title, t.due_at]);
    expect(linked).toEqual([
      ["Renew my passport", "2025-05-20T00:00:00"],
      ["Call the plumber about the tap", "2025-05-08T17:00:00"],
    ]);
    // A suggestion added under other words is not proposed again when the note changes.
    await call(`/notes/${note.id}`, { method: "PUT", body: { body: `${note.body}\nRemember to water the plants.` } });
    const again = (await post(`/notes/${note.id}/scan`)).json.data;
    expect(again.suggestions.map((s: any) => s.text)).toEqual(["Water the plants"]);
  });

  it("the daily scan limit answers 429; an unchanged note costs no scan", async () => {
    await control("/config", { noteScanLimit: 1 });
    const a = await newNote("- one");
    const b = await newNote("- two");
    expect((await post(`/notes/${a.id}/scan`)).json.data.scans_remaining).toBe(0);
    expect((await post(`/notes/${a.id}/scan`)).status).toBe(200);
    expect((await post(`/notes/${b.id}/scan`)).status).toBe(429);
  });

  it("add makes a real task and links it; undo takes it back; each refuses a row in the wrong state with 409", async () => {
    const note = await newNote("- call Bo\n- pay rent");
    const [call1, rent] = (await post(`/notes/${note.id}/scan`)).json.data.suggestions;
    const added = await post(`/notes/${note.id}/suggestions/${call1.id}/add`, { text: " Call Bo at 5 ", due_date: "2025-03-20" });
    expect(added.json.data.suggestion).toMatchObject({ status: "added", text: "Call Bo at 5", due_date: "2025-03-20" });
    const read = await detail(note.id);
    expect(read.linked_tasks.map((t: any) => [t.title, t.due_at])).toEqual([["Call Bo at 5", "2025-03-20T00:00:00"]]);
    expect(read.note.task_count).toBe(1);
    const day = (await call("/tasks/by-date?date=2025-03-20")).json.data;
    expect(day.map((t: any) => t.title)).toEqual(["Call Bo at 5"]);
    expect((await post(`/notes/${note.id}/suggestions/${call1.id}/add`, { text: "again" })).status).toBe(409);
    expect((await post(`/notes/${note.id}/suggestions/${rent.id}/undo`)).status).toBe(409);
    const undone = (await post(`/notes/${note.id}/suggestions/${call1.id}/undo`)).json.data;
    expect(undone.suggestion).toMatchObject({ status: "open", task_id: null });
    expect((await detail(note.id)).linked_tasks).toEqual([]);
    expect((await post(`/notes/${note.id}/suggestions/${call1.id}/undo`)).status).toBe(409);
  });

  it("undo of a task already done answers 409 and keeps the task", async () => {
    const note = await newNote("- call Bo");
    const [s] = (await post(`/notes/${note.id}/scan`)).json.data.suggestions;
    const taskId = (await post(`/notes/${note.id}/suggestions/${s.id}/add`, { text: "call Bo" })).json.data.suggestion.task_id;
    await call(`/tasks/${taskId}`, { method: "PUT", body: { title: "call Bo", status: "Completed" } });
    expect((await post(`/notes/${note.id}/suggestions/${s.id}/undo`)).status).toBe(409);
    expect((await detail(note.id)).linked_tasks.map((t: any) => t.status)).toEqual(["Completed"]);
  });

  it("dismiss, and a hand-added task that undo removes without a suggestion", async () => {
    const note = await newNote("- call Bo");
    const [s] = (await post(`/notes/${note.id}/scan`)).json.data.suggestions;
    expect((await post(`/notes/${note.id}/suggestions/${s.id}/dismiss`)).status).toBe(200);
    expect((await post(`/notes/${note.id}/suggestions/${s.id}/dismiss`)).status).toBe(409);
    const hand = (await post(`/notes/${note.id}/tasks`, { text: "Water plants", due_date: null })).json.data.suggestion;
    expect(hand).toMatchObject({ status: "added", source: "manual", text: "Water plants" });
    expect((await detail(note.id)).linked_tasks.map((t: any) => t.title)).toEqual(["Water plants"]);
    expect((await post(`/notes/${note.id}/suggestions/${hand.id}/undo`)).json.data).toEqual({ suggestion: null });
    expect((await detail(note.id)).suggestions.map((x: any) => [x.text, x.status])).toEqual([["call Bo", "dismissed"]]);
  });

  it.each([
    ["a blank text", { text: "  " }],
    ["a text over 255 characters", { text: "a".repeat(256) }],
    ["a due date that is no date", { text: "x", due_date: "soon" }],
  ])("hand add refuses %s", async (_name, body) => {
    const note = await newNote("x");
    expect((await post(`/notes/${note.id}/tasks`, body)).status).toBe(400);
  });
});

describe("transcription", () => {
  const upload = (fields: [string, string | Blob, string?][]) => {
    const form = new FormData();
    for (const [name, value, file] of fields) {
      if (typeof value === "string") form.append(name, value);
      else form.append(name, value, file);
    }
    return call("/transcribe", { form });
  };

  it("reads the form, records its parts in order and answers the configured text", async () => {
    await control("/config", { transcriptText: "buy stamps" });
    const reply = await upload([
      ["audio", new Blob([new Uint8Array(3000)], { type: "audio/webm;codecs=opus" }), "dictation.webm"],
      ["language", "en"],
      ["context", "note"],
    ]);
    expect(reply).toEqual({ status: 200, json: { status: true, data: { text: "buy stamps" } } });
    const [recorded] = await control("/requests", undefined, "GET");
    expect(recorded.body.parts).toEqual([
      { name: "audio", fileName: "dictation.webm", type: "audio/webm;codecs=opus", size: 3000, value: null },
      { name: "language", fileName: null, type: null, size: 2, value: "en" },
      { name: "context", fileName: null, type: null, size: 4, value: "note" },
    ]);
  });

  it("takes a recording above the JSON limit and answers 413 beyond its own", async () => {
    const big = await upload([["audio", new Blob([new Uint8Array(2 << 20)]), "dictation.webm"], ["context", "journal"]]);
    expect(big.status).toBe(200);
    const huge = await upload([["audio", new Blob([new Uint8Array((8 << 20) + 1)]), "dictation.webm"], ["context", "journal"]]);
    expect(huge.status).toBe(413);
    expect(huge.json).toEqual({ status: false, error: "The upload is too large." });
  });

  it.each([
    ["no audio file", [["audio", "not a file"], ["context", "note"]]],
    ["an empty recording", [["audio", new Blob([]), "dictation.webm"], ["context", "note"]]],
    ["an unknown context", [["audio", new Blob(["x"]), "dictation.webm"], ["context", "chat"]]],
    ["a language that is no two-letter code", [["audio", new Blob(["x"]), "dictation.webm"], ["language", "fil"], ["context", "note"]]],
  ] as [string, [string, string | Blob, string?][]][])("refuses %s with 400", async (_name, fields) => {
    expect((await upload(fields)).status).toBe(400);
  });

  it("refuses a body that is not a form (415), and one that is a broken form (400)", async () => {
    expect((await call("/transcribe", { form: new Blob(["{}"]), type: "application/json" })).status).toBe(415);
    const broken = await call("/transcribe", { form: new Blob(["--zz\r\nnonsense"]), type: "multipart/form-data; boundary=zz" });
    expect(broken.status).toBe(400);
  });

  it("answers a rule's status in place of the route", async () => {
    await control("/rules", { path: "/transcribe", status: 429, body: { status: false, error: "No minutes left today." }, times: 1 });
    const limited = await upload([["audio", new Blob(["x"]), "dictation.webm"], ["context", "note"]]);
    expect(limited).toEqual({ status: 429, json: { status: false, error: "No minutes left today." } });
  });
});
