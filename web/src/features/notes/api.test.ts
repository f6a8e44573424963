// The notes records read from odd replies, and what each request function
// sends and makes of the reply.
import { describe, expect, it } from "vitest";
import { http, HttpResponse } from "msw";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { ApiError, UNREADABLE_REPLY_MESSAGE } from "../../api";
import { Overtaken } from "../../saving";
import {
  addNoteTask,
  addSuggestion,
  changedSinceScan,
  trackNoteSave,
  createNote,
  deleteNote,
  dismissSuggestion,
  editableSuggestion,
  getNote,
  listNotes,
  mapNote,
  mapNoteSuggestion,
  mapNoteSummary,
  scanNote,
  undoSuggestion,
  updateNote,
  type Note,
} from "./api";

useMswServer();

const ok = (data: unknown) => HttpResponse.json({ status: true, data });

describe("NoteSummary", () => {
  it.each([
    [
      "a full item",
      { id: "12", title: "Plan", derived_title: "Plan", preview: "Call Bo", task_count: 2, created_at: "c", updated_at: "u" },
      { id: 12, title: "Plan", derivedTitle: "Plan", preview: "Call Bo", taskCount: 2, createdAt: "c", updatedAt: "u" },
    ],
    [
      "an empty title, the derived title from the service",
      { id: 3, title: "", derived_title: "Groceries and more", created_at: "c" },
      { id: 3, title: null, derivedTitle: "Groceries and more", preview: "", taskCount: 0, createdAt: "c", updatedAt: "c" },
    ],
    [
      "no derived title: the title",
      { id: 4, title: "Mine", derived_title: null, task_count: "x" },
      { id: 4, title: "Mine", derivedTitle: "Mine", preview: "", taskCount: 0, createdAt: "", updatedAt: "" },
    ],
    [
      "neither title",
      { id: 5, task_count: "3" },
      { id: 5, title: null, derivedTitle: "Untitled note", preview: "", taskCount: 3, createdAt: "", updatedAt: "" },
    ],
    [
      "not an object",
      "nonsense",
      { id: 0, title: null, derivedTitle: "Untitled note", preview: "", taskCount: 0, createdAt: "", updatedAt: "" },
    ],
  ])("%s", (_name, wire, expected) => {
    expect(mapNoteSummary(wire)).toEqual(expected);
  });
});

describe("Note", () => {
  it.each([
    [
      "scanned at the current body",
      { id: 9, title: " ", body: "Buy milk", body_hash: "h1", scanned_hash: "h1", task_count: 1, created_at: "c", revision: 4 },
      { id: 9, title: " ", body: "Buy milk", bodyHash: "h1", scannedHash: "h1", taskCount: 1, createdAt: "c", updatedAt: "c", revision: 4 },
      false,
    ],
    [
      "never scanned",
      { id: 10, body_hash: "h2", scanned_hash: "", revision: "4" },
      { id: 10, title: null, body: "", bodyHash: "h2", scannedHash: null, taskCount: 0, createdAt: "", updatedAt: "", revision: null },
      true,
    ],
    [
      "changed since its scan",
      { id: 11, body_hash: "h3", scanned_hash: "h2", updated_at: "u", revision: -1 },
      { id: 11, title: null, body: "", bodyHash: "h3", scannedHash: "h2", taskCount: 0, createdAt: "", updatedAt: "u", revision: null },
      true,
    ],
  ])("%s", (_name, wire, expected, changed) => {
    const note = mapNote(wire);
    expect(note).toEqual(expected);
    expect(changedSinceScan(note)).toBe(changed);
  });
});

describe("what the editor holds is whole; the list shows a part", () => {
  it("a note's title and body and a suggestion's text stay whole; the list's summary is cut", () => {
    const title = "T".repeat(300);
    const body = "b".repeat(50_010);
    expect(mapNote({ id: 1, title, body })).toMatchObject({ title, body });
    const text = "s".repeat(300);
    expect(editableSuggestion(mapNoteSuggestion({ id: 2, text }))).toMatchObject({ text, draftText: text });
    const summary = mapNoteSummary({ id: 1, title, preview: body });
    expect([summary.title!.length, summary.derivedTitle.length, summary.preview.length < 1000]).toEqual([255, 255, true]);
  });
});

describe("NoteSuggestion", () => {
  it.each([
    [
      { id: "4", note_id: 9, text: "Call Bo", due_date: "2025-03-14", status: "added", source: "manual", task_id: 70 },
      { id: 4, noteId: 9, text: "Call Bo", dueDate: "2025-03-14", status: "added", source: "manual", taskId: 70 },
    ],
    [
      { id: 5, due_date: "2025-02-30", status: "weird", source: "robot", task_id: null },
      { id: 5, noteId: 0, text: "", dueDate: null, status: "open", source: "ai", taskId: null },
    ],
    [{ id: 6, status: "dismissed" }, { id: 6, noteId: 0, text: "", dueDate: null, status: "dismissed", source: "ai", taskId: null }],
  ])("%j", (wire, expected) => {
    expect(mapNoteSuggestion(wire)).toEqual(expected);
  });

  it("made editable: the draft copies the text and the due date", () => {
    const s = editableSuggestion(mapNoteSuggestion({ id: 1, text: "Email Ann", due_date: "2025-04-01" }));
    expect([s.draftText, s.draftDate]).toEqual(["Email Ann", "2025-04-01"]);
  });
});

describe("listNotes", () => {
  it.each([
    [undefined, undefined, "GET /notes"],
    ["  ", "", "GET /notes"],
    [" milk & eggs ", undefined, "GET /notes?q=milk+%26+eggs"],
    [undefined, "c2", "GET /notes?cursor=c2"],
    ["plan", "abc=/1", "GET /notes?q=plan&cursor=abc%3D%2F1"],
  ])("q %j and cursor %j send %s", async (q, cursor, expected) => {
    server.use(http.get(api("/notes"), () => ok({ notes: [], next_cursor: null })));
    await listNotes(q, cursor);
    expect(sent).toEqual([expected]);
  });

  it.each([
    ["notes in reply order with the cursor", { notes: [{ id: 2 }, { id: 1 }], next_cursor: 17 }, [2, 1], "17"],
    ["an empty cursor is none", { notes: [{ id: 3 }], next_cursor: "" }, [3], null],
    ["notes that are not a list", { notes: { id: 1 }, next_cursor: "x" }, [], "x"],
    ["a reply that is not an object", [1, 2], [], null],
  ])("%s", async (_name, reply, ids, cursor) => {
    server.use(http.get(api("/notes"), () => ok(reply)));
    const page = await listNotes();
    expect(page.notes.map((n) => n.id)).toEqual(ids);
    expect(page.nextCursor).toBe(cursor);
  });
});

describe("the note and suggestion calls", () => {
  it("getNote maps the note, its suggestions and linked tasks; lists that are not lists are empty", async () => {
    server.use(
      http.get(api("/notes/9"), () =>
        ok({ note: { id: 9, body: "x" }, suggestions: [{ id: 1, text: "A" }], linked_tasks: [{ id: 70, title: "A" }] }),
      ),
      http.get(api("/notes/10"), () => ok({ note: { id: 10, body: "" }, suggestions: "no", linked_tasks: null })),
    );
    const full = await getNote(9);
    expect([full.note.id, full.suggestions.map((s) => s.text), full.linkedTasks.map((t) => t.title)]).toEqual([9, ["A"], ["A"]]);
    const bare = await getNote(10);
    expect([bare.suggestions, bare.linkedTasks]).toEqual([[], []]);
  });

  // A 2xx reply that carries no usable note is the request's failure, never an empty note or id 0.
  it.each([
    ["an empty body", () => new HttpResponse(null, { status: 200 })],
    ["no content", () => new HttpResponse(null, { status: 204 })],
    ["data null", () => ok(null)],
    ["data \"ok\"", () => ok("ok")],
    ["a list", () => ok([])],
    ["an id that is no number", () => ok({ id: "x", body: "text" })],
    ["an id of 0", () => ok({ id: 0, body: "text" })],
  ])("a save or load answered with %s fails", async (_, reply) => {
    server.use(http.post(api("/notes"), reply), http.put(api("/notes/5"), reply));
    await expect(createNote(null, "text")).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
    await expect(updateNote(5, null, "text")).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
  });

  it.each([["no note", {}], ["a note without an id", { note: { body: "x" } }]])(
    "getNote answered with %s fails instead of opening an empty note",
    async (_, data) => {
      server.use(http.get(api("/notes/5"), () => ok(data)));
      await expect(getNote(5)).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
    },
  );

  // A note is its id: a missing or null text reads as empty, as an absent body always has.
  it.each([
    ["no body", { id: 5 }],
    ["a null body", { id: 5, body: null, title: null }],
  ])("a note with %s opens and saves as empty", async (_, note) => {
    server.use(
      http.get(api("/notes/5"), () => ok({ note })),
      http.post(api("/notes"), () => ok(note)),
      http.put(api("/notes/5"), () => ok(note)),
    );
    expect((await getNote(5)).note).toMatchObject({ id: 5, body: "", title: null });
    expect(await createNote(null, "text")).toMatchObject({ id: 5, body: "" });
    expect(await updateNote(5, null, "text")).toMatchObject({ id: 5, body: "" });
  });

  it.each([["no suggestion", {}], ["a suggestion without an id", { suggestion: { text: "A" } }]])(
    "adding a task answered with %s fails",
    async (_, data) => {
      server.use(http.post(api("/notes/5/suggestions/3/add"), () => ok(data)), http.post(api("/notes/5/tasks"), () => ok(data)));
      await expect(addSuggestion(5, 3, "A", null)).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
      await expect(addNoteTask(5, "A", null)).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
    },
  );

  it("the list waits for a note's save under way, so a note saved on the way out is in it", async () => {
    let finish!: () => void;
    const save = new Promise<void>((resolve) => (finish = resolve));
    server.use(http.get(api("/notes"), () => ok({ notes: [{ id: 3, derived_title: "Saved on the way out" }] })));
    trackNoteSave(save);
    const listed = listNotes();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(sent).toEqual([]);
    finish();
    expect((await listed).notes.map((n) => n.derivedTitle)).toEqual(["Saved on the way out"]);
    expect(sent).toEqual(["GET /notes"]);
  });

  it("create and update send the trimmed title (null when blank) and the body unchanged", async () => {
    const bodies: unknown[] = [];
    const echo = async ({ request }: { request: Request }) => {
      const body = (await request.json()) as Record<string, unknown>;
      bodies.push(body);
      return ok({ id: 5, ...body });
    };
    server.use(http.post(api("/notes"), echo), http.put(api("/notes/5"), echo));
    const created = await createNote("  Plan  ", "  body\n");
    const saved = await updateNote(5, "   ", "text");
    expect(bodies).toEqual([
      { title: "Plan", body: "  body\n" },
      { title: null, body: "text" },
    ]);
    expect([created.id, created.title, saved.title]).toEqual([5, "Plan", null]);
    expect(sent).toEqual(["POST /notes", "PUT /notes/5"]);
  });

  it("an update over a revision sends it; refused for another version, it fails with that version, any other refusal as it came", async () => {
    const bodies: unknown[] = [];
    const refusals = [
      HttpResponse.json({ status: false, error: "Changed elsewhere", note: { id: 5, body: "Theirs", revision: 4 } }, { status: 409 }),
      HttpResponse.json({ status: false, error: "Changed elsewhere", note: "nonsense" }, { status: 409 }),
      HttpResponse.json({ status: false, error: "Busy" }, { status: 409 }),
    ];
    server.use(
      http.put(api("/notes/5"), async ({ request }) => {
        bodies.push(await request.json());
        return refusals.shift()!;
      }),
    );
    const overtaken = await updateNote(5, null, "Mine", undefined, 3).catch((error: unknown) => error);
    expect(overtaken).toBeInstanceOf(Overtaken);
    expect((overtaken as Overtaken<Note>).record).toMatchObject({ id: 5, body: "Theirs", revision: 4 });
    for (const message of ["Changed elsewhere", "Busy"]) {
      const error = await updateNote(5, null, "Mine", undefined, 3).catch((e: unknown) => e);
      expect([error instanceof ApiError, (error as ApiError).status, (error as ApiError).message]).toEqual([true, 409, message]);
    }
    expect(bodies).toEqual(Array(3).fill({ title: null, body: "Mine", revision: 3 }));
  });

  it("scan, add, undo, dismiss, add by hand and delete: paths, bodies and replies", async () => {
    const bodies: Record<string, unknown> = {};
    const record = (key: string, data: unknown) => async ({ request }: { request: Request }) => {
      bodies[key] = await request.json();
      return ok(data);
    };
    server.use(
      http.post(api("/notes/9/scan"), record("scan", { unchanged: true, suggestions: [{ id: 1 }], scans_remaining: "4" })),
      http.post(api("/notes/9/suggestions/1/add"), record("add", { suggestion: { id: 1, status: "added", task_id: 80 } })),
      http.post(api("/notes/9/suggestions/1/undo"), record("undo", {})),
      http.post(api("/notes/9/suggestions/2/dismiss"), record("dismiss", null)),
      http.post(api("/notes/9/tasks"), record("task", { suggestion: { id: 3, source: "manual", status: "added" } })),
      http.delete(api("/notes/9"), () => new HttpResponse(null, { status: 204 })),
    );
    expect(await scanNote(9)).toMatchObject({ unchanged: true, scansRemaining: 4, suggestions: [{ id: 1 }] });
    expect(await addSuggestion(9, 1, "Call Bo", "2025-03-14")).toMatchObject({ status: "added", taskId: 80 });
    expect(await undoSuggestion(9, 1)).toBeNull();
    expect(await dismissSuggestion(9, 2)).toBeUndefined();
    expect(await addNoteTask(9, "By hand", null)).toMatchObject({ id: 3, source: "manual" });
    await deleteNote(9);
    expect(bodies).toEqual({
      scan: {},
      add: { text: "Call Bo", due_date: "2025-03-14" },
      undo: {},
      dismiss: {},
      task: { text: "By hand", due_date: null },
    });
    expect(sent.at(-1)).toBe("DELETE /notes/9");
  });

  it("a scan without a count of scans left reads none", async () => {
    server.use(http.post(api("/notes/9/scan"), () => ok({ suggestions: "none" })));
    expect(await scanNote(9)).toEqual({ unchanged: false, suggestions: [], scansRemaining: null });
  });
});
