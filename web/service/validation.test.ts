// @vitest-environment node
// Every field a caller sends is checked against the contract before it is
// used: a bad value is a 400 whose message names the field and changes
// nothing; the body the client sends is taken. Records kept by earlier
// versions that the checks would now refuse still read, and can be deleted.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "./testing";

// The shared clean-up after each test clears the page storage.
for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

let service: TestService;

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});

afterAll(() => service.close());

async function control(base: TestService, path: string, body?: unknown): Promise<any> {
  const reply = await fetch(`${base.controlUrl}${path}`, {
    method: "POST",
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`${path}: ${await reply.text()}`);
  return reply.json();
}

interface Reply {
  status: number;
  json: any;
}

async function send(base: TestService, token: string, method: string, path: string, body?: unknown, rawBody?: string): Promise<Reply> {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (body !== undefined || rawBody !== undefined) headers["Content-Type"] = "application/json";
  const reply = await fetch(`${base.url}${path}`, {
    method,
    headers,
    body: rawBody ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await reply.text();
  return { status: reply.status, json: text === "" ? null : JSON.parse(text) };
}

const ann = { id: 7, email: "ann@example.com", firstName: "Ann", lastName: "Lee", username: "ann", timezone: "UTC" };
const bo = { id: 8, email: "bo@example.com", firstName: "Bo", lastName: "Kim", username: "bo", timezone: "UTC" };
const NOW = "2025-05-07T09:00:00.000Z";

/** JSON text of `depth` lists, one inside the other. */
const nested = (depth: number) => "[".repeat(depth) + "]".repeat(depth);
const long = (n: number) => "x".repeat(n);
/** A text holding half of a surrogate pair, as JSON can carry it. */
const LONE = "Call \ud83d Amma";

/** The client's task write body, as `taskRequestBody` makes it. */
const taskBody = (fields: Record<string, unknown> = {}) => ({
  title: "Draft the brief",
  description: "",
  notes: "",
  due_date: "2025-05-07",
  due_time: "09:30",
  reminder_date: null,
  reminder_time: null,
  frequency: "",
  days_of_week: "",
  day_of_month: null,
  status: "Pending",
  tags: [{ name: "Career" }],
  task_type_id: 2,
  ...fields,
});

describe("the local service checks every field", () => {
  let token: string;
  let ids: { task: number; note: number; entity: number };
  const call = (method: string, path: string, body?: unknown, raw?: string) => send(service, token, method, path, body, raw);

  beforeEach(async () => {
    await control(service, "/reset");
    await control(service, "/config", { now: NOW });
    const seeded = await control(service, "/seed", {
      users: [ann, bo],
      friends: [[7, 8]],
      tasks: [{ owner: 7, title: "Run", dueDate: "2025-05-07", tags: ["Health"] }],
      notes: [{ owner: 7, title: null, body: "Groceries\n- milk" }],
      entities: [{ user: 7, name: "Amma" }],
      journal: [{ user: 7, date: "2025-05-06", body: "A quiet day", mood: 3 }],
    });
    ids = { task: seeded.tasks[0], note: seeded.notes[0], entity: seeded.entities[0] };
    token = (await control(service, "/sign-in", { user: 7 })).accessToken;
  });

  // [what, method, path (":task", ":note", ":entity" stand for the seeded ids), body, message of the 400]
  const refused: Array<[string, string, string, unknown, string]> = [
    ["a body that is not an object", "POST", "/tasks", ["Run"], "The request body must be a JSON object."],
    ["a 900,000-character title", "POST", "/tasks", taskBody({ title: long(900_000) }), "title must be at most 255 characters."],
    ["a title holding a lone surrogate", "POST", "/tasks", taskBody({ title: LONE }), "title must be well-formed text (it holds a lone surrogate)."],
    ["a blank title", "POST", "/tasks", taskBody({ title: "  " }), "Title is required."],
    ["a title that is not text", "POST", "/tasks", taskBody({ title: 5 }), "title must be text."],
    ["a description past 100,000 characters", "POST", "/tasks", taskBody({ description: long(100_001) }), "description must be at most 100,000 characters."],
    ["notes that are a list", "PUT", "/tasks/:task", taskBody({ notes: ["a"] }), "notes must be text."],
    ["a 100,000-character status", "POST", "/tasks", taskBody({ status: long(100_000) }), "status must be Pending or Completed."],
    ["a status in lower case", "PUT", "/tasks/:task", taskBody({ status: "completed" }), "status must be Pending or Completed."],
    ["day_of_month as text", "POST", "/tasks", taskBody({ frequency: "monthly", day_of_month: "5" }), "day_of_month must be 1 to 31."],
    ["day_of_month true", "POST", "/tasks", taskBody({ frequency: "monthly", day_of_month: true }), "day_of_month must be 1 to 31."],
    ["day_of_month [5]", "POST", "/tasks", taskBody({ frequency: "monthly", day_of_month: [5] }), "day_of_month must be 1 to 31."],
    ["day_of_month 32", "POST", "/tasks", taskBody({ frequency: "monthly", day_of_month: 32 }), "day_of_month must be 1 to 31."],
    ["day_of_month 5.5", "POST", "/tasks", taskBody({ frequency: "monthly", day_of_month: 5.5 }), "day_of_month must be 1 to 31."],
    ["task_type_id as text", "POST", "/tasks", taskBody({ task_type_id: "5" }), "task_type_id must be 1 to 10."],
    ["task_type_id true", "PUT", "/tasks/:task", taskBody({ task_type_id: true }), "task_type_id must be 1 to 10."],
    ["task_type_id [5]", "POST", "/tasks", taskBody({ task_type_id: [5] }), "task_type_id must be 1 to 10."],
    ["task_type_id 11", "POST", "/tasks", taskBody({ task_type_id: 11 }), "task_type_id must be 1 to 10."],
    ["a yearly frequency", "POST", "/tasks", taskBody({ frequency: "yearly" }), "frequency must be daily, weekly, monthly or empty."],
    ["days_of_week past Sunday", "POST", "/tasks", taskBody({ frequency: "weekly", days_of_week: "1,8" }), "days_of_week must list 1–7."],
    ["a huge days_of_week", "POST", "/tasks", taskBody({ frequency: "weekly", days_of_week: "1,".repeat(1000) + "1" }), "days_of_week must list 1–7."],
    ["a date that does not exist", "POST", "/tasks", taskBody({ due_date: "2025-02-30" }), "due_date must be a date (YYYY-MM-DD)."],
    ["a reminder time of 25:00", "POST", "/tasks", taskBody({ reminder_time: "25:00" }), "reminder_time must be a time (HH:MM)."],
    ["tags that are not a list", "POST", "/tasks", taskBody({ tags: "Health" }), "tags must be a list."],
    ["a tag that is a number", "POST", "/tasks", taskBody({ tags: [5] }), "tags[0] must be a tag: {name} or {name, color}."],
    ["21 tags", "POST", "/tasks", taskBody({ tags: Array.from({ length: 21 }, (_, i) => ({ name: `t${i}` })) }), "tags must hold at most 20 items."],
    ["a long tag name", "POST", "/tasks", taskBody({ tags: [{ name: long(51) }] }), "tags[0].name must be at most 50 characters."],
    ["a tag colour that is an object", "POST", "/tasks", taskBody({ tags: [{ name: "Work", color: { r: 1 } }] }), "tags[0] must be a tag: {name} or {name, color}."],
    ["a tag colour of 33 characters", "POST", "/tasks", taskBody({ tags: [{ name: "Work", color: long(33) }] }), "tags[0].color must be at most 32 characters."],
    ["participant ids as text", "POST", "/tasks", taskBody({ participant_ids: ["8"] }), "participant_ids must be a list of user ids."],
    ["501 participants", "POST", "/tasks", taskBody({ participant_ids: Array(501).fill(8) }), "participant_ids must hold at most 500 items."],
    ["a stranger as participant", "POST", "/tasks", taskBody({ participant_ids: [99] }), "Tasks can only be shared with friends."],
    ["a date query that is no date", "GET", "/tasks/by-date?date=2025-13-01", undefined, "date must be a date (YYYY-MM-DD)."],
    ["an unknown delete mode", "DELETE", "/tasks/:task?mode=some", undefined, "mode must be single, future or all."],

    ["a 50,001-character note", "POST", "/notes", { title: null, body: long(50_001) }, "A note holds at most 50,000 characters."],
    ["a note title that is a number", "POST", "/notes", { title: 5, body: "" }, "title must be text or null."],
    ["a 256-character note title", "PUT", "/notes/:note", { title: long(256), body: "" }, "A title holds at most 255 characters."],
    ["a note body with a lone surrogate", "PUT", "/notes/:note", { title: null, body: LONE }, "body must be well-formed text (it holds a lone surrogate)."],
    ["a cursor out of range", "GET", "/notes?cursor=n99999999999999999999", undefined, "That cursor is not valid."],
    ["a cursor of another form", "GET", "/notes?cursor=abc", undefined, "That cursor is not valid."],
    ["a note task of 256 characters", "POST", "/notes/:note/tasks", { text: long(256), due_date: null }, "A task holds at most 255 characters."],
    ["a note task's date as a number", "POST", "/notes/:note/tasks", { text: "Buy milk", due_date: 5 }, "due_date must be a date (YYYY-MM-DD) or null."],

    ["a 50,001-character entry", "PUT", "/journal/2025-05-07", { body: long(50_001), mood: null }, "An entry holds at most 50,000 characters."],
    ["a mood as text", "PUT", "/journal/2025-05-07", { body: "Fine", mood: "3" }, "mood must be a whole number from 1 to 5, or null."],
    ["an entry body with a lone surrogate", "PUT", "/journal/2025-05-07", { body: LONE, mood: null }, "body must be well-formed text (it holds a lone surrogate)."],
    ["a journal window that is no date", "GET", "/journal?from=yesterday", undefined, "from must be an ISO date (YYYY-MM-DD)."],

    ["an 81-character entity name", "POST", "/entities", { display_name: long(81), entity_type_id: 1 }, "A name can be at most 80 characters."],
    ["an entity type as text", "PUT", "/entities/:entity", { display_name: "Amma", entity_type_id: "1" }, "Choose a type."],
    ["a long alias", "POST", "/entities", { display_name: "Gym", entity_type_id: 5, aliases: [long(81)] }, "aliases[0] must be at most 80 characters."],
    ["51 aliases", "POST", "/entities", { display_name: "Gym", entity_type_id: 5, aliases: Array(51).fill("a") }, "aliases must hold at most 50 items."],
    ["a long entity description", "POST", "/entities", { display_name: "Gym", entity_type_id: 5, description: long(2001) }, "description must be at most 2,000 characters."],
    ["auto_create as text", "PATCH", "/entities/settings", { auto_create: "yes" }, "auto_create must be true or false."],
    ["a task link to an entity id as text", "POST", "/tasks/:task/entities", { entity_id: "5" }, "entity_id must be a number."],

    ["a chat message of 10,001 characters", "POST", "/chat", { message: long(10_001) }, "message must be at most 10,000 characters."],
    ["a chat message that is a list", "POST", "/chat", { message: ["hi"] }, "Message is required."],

    ["a username that is a list", "POST", "/friends/lookup", { username: ["bo"] }, "Username is required."],
    ["a 65-character username", "POST", "/friends/requests", { username: long(65) }, "username must be at most 64 characters."],

    ["a 101-character first name", "PUT", "/auth/name", { first_name: long(101), last_name: "Lee" }, "first_name must be at most 100 characters."],
    ["a persona as text", "PUT", "/auth/persona", { persona_id: "2" }, "persona_id must be 1 to 5."],
    ["a time zone that is a number", "PUT", "/auth/timezone", { timezone: 5 }, "Unknown time zone."],
    ["a phone number of 33 characters", "POST", "/auth/phone/send-otp", { phone_number: long(33) }, "phone_number must be at most 32 characters."],
    ["a 255-character e-mail", "POST", "/auth/register", { email: `${long(243)}@example.com`, password: "password1", username: "cyd", first_name: "Cy", last_name: "Ro", timezone: "UTC" }, "email must be at most 254 characters."],
    ["a password that is a number", "POST", "/auth/login", { email: "ann@example.com", password: 12345678 }, "password must be text."],
    ["a refresh token that is an object", "POST", "/auth/refresh", { refreshToken: { a: 1 } }, "refreshToken must be text."],

    // Control characters: an escape clears a terminal, a new line forges a line in a file.
    ["an e-mail holding an escape", "POST", "/auth/register", { email: "cy\u001b[2J@example.com", password: "password1", username: "cyd", first_name: "Cy", last_name: "Ro", timezone: "UTC" }, "email must be one line of text, without control characters."],
    ["a phone number holding a new line", "POST", "/auth/phone/send-otp", { phone_number: "+9477\n2025 forged line" }, "phone_number must be one line of text, without control characters."],
    ["a phone number holding a C1 control", "POST", "/auth/phone/send-otp", { phone_number: "+9477\u009b2J" }, "phone_number must be one line of text, without control characters."],
    ["a first name holding a carriage return", "PUT", "/auth/name", { first_name: "Ann\r", last_name: "Lee" }, "first_name must be one line of text, without control characters."],
    ["a task title holding a tab", "POST", "/tasks", taskBody({ title: "Run\tfar" }), "title must be one line of text, without control characters."],
    ["a task title holding DEL", "POST", "/tasks", taskBody({ title: "Run\u007f" }), "title must be one line of text, without control characters."],
    ["a note title holding a new line", "POST", "/notes", { title: "A\nB", body: "" }, "title must be one line of text, without control characters."],
    ["a username holding NUL", "POST", "/friends/lookup", { username: "bo\u0000" }, "username must be one line of text, without control characters."],
    ["a tag name holding an escape", "POST", "/tasks", taskBody({ tags: [{ name: "\u001b[31mRed" }] }), "tags[0].name must be one line of text, without control characters."],
    ["an alias holding a new line", "POST", "/entities", { display_name: "Gym", entity_type_id: 5, aliases: ["Fit\nness"] }, "aliases[0] must be one line of text, without control characters."],
    ["a flight's city holding an escape", "POST", "/focus-sessions", { taskTitle: "Run", originName: "Lis\u001bbon" }, "originName must be one line of text, without control characters."],
    ["a note body holding an escape", "POST", "/notes", { title: null, body: "Milk\u001b[2J" }, "body must not hold control characters other than new lines and tabs."],
    ["a task description holding a bell", "POST", "/tasks", taskBody({ description: "Ring\u0007" }), "description must not hold control characters other than new lines and tabs."],

    ["a planned length as text", "POST", "/focus-sessions", { taskTitle: "Run", plannedDurationSeconds: "600" }, "plannedDurationSeconds must be a number."],
    ["a latitude past the pole", "POST", "/focus-sessions", { taskTitle: "Run", originLat: 1e308 }, "originLat must be at most 90."],
    ["a 256-character flight title", "POST", "/focus-sessions", { taskTitle: long(256) }, "taskTitle must be at most 255 characters."],
    ["a leave date that is no date", "POST", "/focus-sessions/streak/annual-leave", { date: "soon", use: true }, "date must be a date (YYYY-MM-DD)."],
    ["a leaderboard of a month", "GET", "/focus-sessions/leaderboard?period=month", undefined, "period must be week."],
  ];

  const withIds = (value: string) =>
    value.replace(":task", String(ids.task)).replace(":note", String(ids.note)).replace(":entity", String(ids.entity));

  it.each(refused)("refuses %s with a 400 naming the field", async (_what, method, path, body, message) => {
    const reply = await call(method, withIds(path), body);
    expect(reply).toEqual({ status: 400, json: { status: false, error: message } });
  });

  it.each([4112, 200_000])("refuses tags nested %i deep with a 400, not a 500", async (depth) => {
    const deep = `{"title":"Deep","tags":${nested(depth)}}`;
    expect(await call("POST", "/tasks", undefined, deep)).toEqual({
      status: 400,
      json: { status: false, error: "tags[0] must be a tag: {name} or {name, color}." },
    });
    expect(await call("PUT", `/tasks/${ids.task}`, undefined, deep.replace("Deep", "Run"))).toMatchObject({ status: 400 });
    expect((await call("GET", "/tasks")).json.data.map((t: any) => [t.title, t.tags])).toEqual([["Run", ["Health"]]]);
  });

  // [route, method, path, the body the client sends]
  const taken: Array<[string, string, string, unknown]> = [
    ["a new task with a category", "POST", "/tasks", taskBody()],
    ["a task with a coloured tag, a text tag and no type", "POST", "/tasks", taskBody({ tags: [{ name: "Health", color: "#e11d48" }, "Run"], task_type_id: null })],
    ["a monthly task on the 31st", "POST", "/tasks", taskBody({ frequency: "monthly", day_of_month: 31, due_time: null })],
    ["a weekly task on Monday and Wednesday", "POST", "/tasks", taskBody({ frequency: "weekly", days_of_week: "1,3" })],
    ["a task with a 255-character title and emoji", "POST", "/tasks", taskBody({ title: `${long(253)}🎓`, status: "Completed" })],
    ["a task whose description and notes run past 50,000 characters", "POST", "/tasks", taskBody({ description: long(50_032), notes: long(100_000) })],
    ["a task shared with a friend", "POST", "/tasks", taskBody({ participant_ids: [8] })],
    ["a saved task", "PUT", "/tasks/:task", taskBody({ title: "Run far", tags: [{ name: "Health", color: null }], task_type_id: 5 })],
    ["a day's tasks", "GET", "/tasks/by-date?date=2025-05-07", undefined],
    ["a deleted occurrence", "DELETE", "/tasks/:task?mode=single&due_date=2025-05-07", undefined],
    ["a 50,000-character note", "POST", "/notes", { title: long(255), body: long(50_000) }],
    ["the next page of notes", "GET", "/notes?cursor=n20&q=milk", undefined],
    ["a task from a note", "POST", "/notes/:note/tasks", { text: "Buy milk", due_date: "2025-05-08" }],
    ["a journal entry", "PUT", "/journal/2025-05-07", { body: long(50_000), mood: 4 }],
    ["a journal entry of several lines and tabs", "PUT", "/journal/2025-05-07", { body: "Morning\r\n\tRan\nEvening", mood: 4 }],
    ["a note of several lines", "POST", "/notes", { title: "Groceries", body: "- milk\n\t- eggs\r\n" }],
    ["a task whose description and notes hold lines", "POST", "/tasks", taskBody({ description: "one\ntwo", notes: "a\tb\r\nc" })],
    ["an entity description of two lines", "POST", "/entities", { display_name: "Gym", entity_type_id: 5, description: "Near home\nOpen late" }],
    ["a chat message of two lines", "POST", "/chat", { message: "Plan my week\nPlease" }],
    ["an entity", "POST", "/entities", { display_name: "Gym", entity_type_id: 5, description: "Near home", aliases: ["Fitness"] }],
    ["a link to an entity", "POST", "/tasks/:task/entities", () => ({ entity_id: ids.entity })],
    ["a chat message", "POST", "/chat", { message: "Plan my week" }],
    ["a friend lookup", "POST", "/friends/lookup", { username: "bo" }],
    ["a new name", "PUT", "/auth/name", { first_name: "Ann", last_name: "Perera" }],
    ["a persona", "PUT", "/auth/persona", { persona_id: 2 }],
    ["a flight", "POST", "/focus-sessions", {
      taskTitle: "Lisbon → Madrid", isRecurring: false, originCode: "LIS", originName: "Lisbon", originLat: 38.77, originLng: -9.13,
      destinationCode: "MAD", destinationName: "Madrid", destinationLat: 40.47, destinationLng: -3.56, plannedDurationSeconds: 4500,
      taskId: 12, occurrenceId: 13, clientStartedAt: NOW,
    }],
  ];

  it.each(taken)("takes %s", async (_what, method, path, body) => {
    const reply = await call(method, withIds(path), typeof body === "function" ? body() : body);
    expect(reply.status).toBe(200);
    expect(reply.json.status).toBe(true);
  });

  it("keeps text as sent, and a refused write changes nothing", async () => {
    const title = "Call Amma 👩‍👧 at 5";
    const saved = (await call("POST", "/tasks", taskBody({ title }))).json.data;
    expect(saved.title).toBe(title);
    expect((await call("PUT", `/tasks/${saved.id}`, taskBody({ title: LONE }))).status).toBe(400);
    expect((await call("GET", "/tasks/by-date?date=2025-05-07")).json.data.map((t: any) => t.title)).toEqual(["Call Amma 👩‍👧 at 5", "Run"]);
  });

  it("counts no more focus than the wall clock allows since the flight's start", async () => {
    const leaderboard = async () => (await call("GET", "/focus-sessions/leaderboard?period=week")).json.data.entries;
    const before = await leaderboard();
    const flight = (await call("POST", "/focus-sessions", { taskTitle: "Run", plannedDurationSeconds: 1500 })).json.data;
    for (const [path, seconds] of [["stop", 1e308], ["stop", 3600], ["pause", 1e308], ["stop", -1]] as const) {
      const reply = await call("PATCH", `/focus-sessions/${flight.id}/${path}`, { activeElapsedSeconds: seconds, cancelled: false });
      expect(reply.status).toBe(400);
      expect(reply.json.error).toMatch(/^activeElapsedSeconds must be/);
    }
    expect(await leaderboard()).toEqual(before);

    // Ten minutes later the flight has had 600 seconds (and a little slack).
    await control(service, "/config", { now: "2025-05-07T09:10:00.000Z" });
    expect((await call("PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: 700, cancelled: false })).status).toBe(400);
    expect((await call("PATCH", `/focus-sessions/${flight.id}/pause`, { activeElapsedSeconds: 540 })).status).toBe(200);
    expect((await call("PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: 600, cancelled: false })).status).toBe(200);
    expect((await leaderboard()).find((e: any) => e.isCurrentUser).totalSeconds).toBe(600);
  });
});

describe("records kept by an earlier version that the checks now refuse", () => {
  let dir: string;
  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), "tolvar-validation-"));
    return () => rmSync(dir, { recursive: true, force: true });
  });

  it("still read for the owner and the friend, and the owner can delete them", { timeout: 30_000 }, async () => {
    const file = join(dir, "tolvar.db");
    let running = await startTestService({ port: 0, data: file });
    await control(running, "/config", { now: NOW });
    const { entities } = await control(running, "/seed", { users: [ann, bo], friends: [[7, 8]], entities: [{ user: 7, name: "Amma" }] });
    let annToken = (await control(running, "/sign-in", { user: 7 })).accessToken;
    const shared = (await send(running, annToken, "POST", "/tasks", taskBody({ title: "Shared", participant_ids: [8] }))).json.data;
    const daily = (await send(running, annToken, "POST", "/tasks", taskBody({ title: "Daily", frequency: "daily", participant_ids: [8] }))).json.data;
    await running.close();

    // What an earlier version let through, written straight into the table.
    const sql = new Database(file);
    sql.prepare("UPDATE tasks SET tags = ?, status = ? WHERE id = ?").run(nested(4112), long(100_000), shared.task_id);
    sql.prepare("UPDATE tasks SET tags = ? WHERE id = ?").run(`[{"name":"Health"},${nested(5000)},"Run",{"name":7}]`, daily.task_id);
    sql.prepare("UPDATE entities SET aliases = ? WHERE id = ?").run(`["Amma",${nested(5000)},"Mom"]`, entities[0]);
    sql.prepare("INSERT INTO task_occurrence_status (task_id, date, status) VALUES (?, ?, ?)").run(daily.task_id, "2025-05-07", "completed");
    sql.close();

    running = await startTestService({ port: 0, data: file });
    try {
      await control(running, "/config", { now: NOW });
      annToken = (await control(running, "/sign-in", { user: 7 })).accessToken;
      const boToken = (await control(running, "/sign-in", { user: 8 })).accessToken;
      for (const token of [annToken, boToken]) {
        for (const path of ["/tasks/by-date?date=2025-05-07", "/tasks", ...(token === boToken ? ["/tasks/shared"] : [])]) {
          const reply = await send(running, token, "GET", path);
          expect(reply.status, path).toBe(200);
          const byTitle = Object.fromEntries(reply.json.data.map((t: any) => [t.title, t]));
          expect(byTitle.Shared).toMatchObject({ tags: [], status: "Pending" });
          expect(byTitle.Daily).toMatchObject({ tags: [{ name: "Health" }, "Run"] });
        }
      }
      expect((await send(running, annToken, "GET", "/tasks/by-date?date=2025-05-07")).json.data.find((t: any) => t.title === "Daily").status).toBe(
        "Completed",
      );
      expect((await send(running, annToken, "GET", "/entities")).json.data.map((e: any) => e.aliases)).toEqual([["Amma", "Mom"]]);
      expect((await send(running, boToken, "DELETE", `/tasks/${shared.id}`)).status).toBe(403);
      expect((await send(running, annToken, "DELETE", `/tasks/${shared.id}`)).json).toEqual({ status: true, data: { deleted: true } });
      for (const token of [annToken, boToken]) {
        const titles = (await send(running, token, "GET", "/tasks")).json.data.map((t: any) => t.title);
        expect(titles).toEqual(["Daily"]);
      }
    } finally {
      await running.close();
    }
  });
});
