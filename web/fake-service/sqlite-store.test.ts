// @vitest-environment node
// The SQLite store: what a commit writes comes back whole and in order on the
// next start, and files it cannot use are refused in plain words.
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { handleControl, type ControlState } from "./control";
import { occurrenceId } from "./routes/tasks";
import { FakeDb, passwordMatches } from "./state";
import { SCHEMA_VERSION, sqliteStore } from "./sqlite-store";
import type { Store } from "./store";

let dir: string;
let file: string;
const opened: Store[] = [];

function open(path = file): Store {
  const store = sqliteStore(path);
  opened.push(store);
  return store;
}

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-store-"));
  file = join(dir, "tolvar.db");
});

afterEach(() => {
  for (const store of opened.splice(0)) store.close();
  rmSync(dir, { recursive: true, force: true });
});

/** Everything the state holds, Maps as their entries in order. */
function snapshot(db: FakeDb): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(db).map(([name, value]) => [name, value instanceof Map ? [...value.entries()] : value]),
  );
}

/** A state with something in every part, made the way the service makes it. */
function filledState(): FakeDb {
  const control: ControlState = { db: new FakeDb(), rules: [], requests: [], nextRuleId: 1 };
  const db = control.db;
  const call = (path: string, body: unknown) => handleControl(control, "POST", `/__control/${path}`, body, () => {});
  call("seed", {
    users: [
      { email: "ann@example.com", password: "sesame-street", username: "ann", timezone: "Asia/Colombo", google: "g-1" },
      { email: "bo@example.com", username: "bo" },
      { email: "cy@example.com" },
    ],
    friends: [["ann@example.com", "bo@example.com"]],
    friendRequests: [{ from: "cy@example.com", to: "ann@example.com" }],
    tasks: [
      { owner: "ann@example.com", title: "Run", dueDate: "2025-05-01", frequency: "weekly", daysOfWeek: "1,4", participants: ["bo@example.com"] },
      { owner: "ann@example.com", title: "Call Amma", tags: ["Family"] },
    ],
    focus: [
      {
        user: "ann@example.com",
        days: { "2025-05-01": 1200 },
        leaveDates: ["2025-04-30"],
        active: { taskTitle: "Run", status: "paused", startTime: "2025-05-01T07:00:00Z", plannedDurationSeconds: 3600 },
      },
    ],
    notes: [{ owner: "ann@example.com", body: "Groceries\n- milk", updatedAt: "2025-05-01T08:00:00Z" }],
    entities: [
      { user: "ann@example.com", name: "Amma", aliases: ["Mom"], tasks: [{ title: "Visit Amma", source: "voice" }], summaries: [{ periodType: "week", periodKey: "2025-W18", text: "Twice." }] },
    ],
    entitySettings: [{ user: "ann@example.com", autoCreate: false, limit: 12 }],
    journal: [{ user: "ann@example.com", date: "2025-05-01", body: "Lunch with Amma", mood: 4, entities: ["Amma"] }],
    voice: [{ user: "ann@example.com", usedSeconds: 570 }],
  });
  call("config", { now: "2025-05-02T10:00:00Z", notesPageSize: 5, noteScanLimit: 3, transcriptText: "Buy bread" });
  const ann = db.userByEmail("ann@example.com")!;
  db.issueTokens(ann.id);
  db.phoneTokens.set("fake-phone.abc", "+94770000000");
  const run = [...db.tasks.values()].find((t) => t.title === "Run")!;
  db.focusRecord(ann.id).byOccurrence[occurrenceId(db, run, "2025-05-05")] = 600;
  run.occurrenceStatus["2025-05-05"] = "Completed";
  const note = [...db.notes.values()][0];
  const suggestion = db.id();
  db.noteSuggestions.set(suggestion, { id: suggestion, noteId: note.id, text: "milk", dueDate: null, status: "open", source: "ai", taskId: null });
  db.noteScans.set(`${ann.id}@2025-05-02`, 1);
  db.rejectedEntities.set(ann.id, ["Boss"]);
  return db;
}

describe("the SQLite store", () => {
  it("gives back on the next start every part of the state, in order", () => {
    const before = filledState();
    // Every list and table is filled, so a part the store forgot would show here.
    for (const [name, value] of Object.entries(snapshot(before))) {
      if (Array.isArray(value)) expect(value.length, name).toBeGreaterThan(0);
    }
    const store = open();
    expect(snapshot(store.load())).toEqual(snapshot(new FakeDb()));
    store.commit(before);
    store.close();

    const after = open().load();
    expect(snapshot(after)).toEqual(snapshot(before));
    // The indexes rebuilt on load point at the same records as the originals.
    const session = [...after.sessions.values()][0];
    expect(after.refreshTokens.get(session.refreshToken)).toBe(session);
    expect(passwordMatches("sesame-street", after.userByEmail("ann@example.com")!.passwordHash)).toBe(true);
  });

  it("keeps changes and removals, and hands out new ids after the kept ones", () => {
    const store = open();
    const db = filledState();
    store.commit(db);
    const ann = db.userByEmail("ann@example.com")!;
    db.deleteUser(ann.id);
    db.userByEmail("bo@example.com")!.firstName = "Bo";
    store.commit(db);
    store.close();

    const after = open().load();
    expect(snapshot(after)).toEqual(snapshot(db));
    expect(after.userByEmail("ann@example.com")).toBeUndefined();
    expect(after.id()).toBe(db.id());
  });

  it("makes a new file and its folder readable by the user alone", () => {
    const nested = join(dir, "data", "tolvar", "tolvar.db");
    open(nested);
    expect(statSync(nested).mode & 0o777).toBe(0o600);
    expect(statSync(join(dir, "data", "tolvar")).mode & 0o777).toBe(0o700);
  });

  it("brings an older file forward and stamps the version", () => {
    new Database(file).close();
    open().load();
    opened.pop()!.close();
    const raw = new Database(file, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(SCHEMA_VERSION);
    expect(raw.prepare("SELECT name FROM sqlite_master WHERE name = 'tasks'").get()).toBeTruthy();
    raw.close();
  });

  const refusals: [string, () => void, RegExp][] = [
    ["a file from a newer version", () => {
      const raw = new Database(file);
      raw.pragma(`user_version = ${SCHEMA_VERSION + 1}`);
      raw.close();
    }, /written by a newer Tolvar/],
    ["a file that is not a database", () => writeFileSync(file, "notes to self\n".repeat(100)), /is not a Tolvar data file/],
    ["a file another service has open", () => void open(), /is in use by another Tolvar service/],
  ];
  it.each(refusals)("refuses %s", (_what, prepare, message) => {
    prepare();
    expect(() => open()).toThrow(message);
  });
});
