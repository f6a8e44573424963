// @vitest-environment node
// What one account may learn of another's through the service: a task shared
// with a friend stops being shared when they are no longer friends, another
// user's task answers exactly as one that does not exist, a reset code goes
// with its account, and focus time cannot be counted twice over.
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

async function control(path: string, body?: unknown): Promise<any> {
  const reply = await fetch(`${service.controlUrl}${path}`, {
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

async function send(token: string | null, method: string, path: string, body?: unknown): Promise<Reply> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const reply = await fetch(`${service.url}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  return { status: reply.status, json: text === "" ? null : JSON.parse(text) };
}

const NOW = "2025-05-07T09:00:00.000Z";
const DAY = "2025-05-07";
const ann = { id: 7, email: "ann@example.com", firstName: "Ann", lastName: "Lee", username: "ann", timezone: "UTC", phoneNumber: "+94770000007" };
const bo = { id: 8, email: "bo@example.com", firstName: "Bo", lastName: "Kim", username: "bo", timezone: "UTC" };
const cy = { id: 9, email: "cy@example.com", firstName: "Cy", lastName: "Park", username: "cy", timezone: "UTC" };

/** The client's task write body. */
const taskBody = (fields: Record<string, unknown> = {}) => ({
  title: "Plan the trip",
  description: "",
  notes: "",
  due_date: DAY,
  due_time: "09:30",
  reminder_date: null,
  reminder_time: null,
  frequency: "",
  days_of_week: "",
  day_of_month: null,
  status: "Pending",
  tags: [],
  task_type_id: 2,
  ...fields,
});

let annToken = "";
let boToken = "";
let cyToken = "";

beforeEach(async () => {
  await control("/reset");
  await control("/config", { now: NOW });
  await control("/seed", { users: [ann, bo, cy], friends: [[7, 8], [8, 9]] });
  annToken = (await control("/sign-in", { user: 7 })).accessToken;
  boToken = (await control("/sign-in", { user: 8 })).accessToken;
  cyToken = (await control("/sign-in", { user: 9 })).accessToken;
});

const titles = async (token: string, path: string) => (await send(token, "GET", path)).json.data.map((t: any) => t.title);

describe("unfriending ends the sharing between the two", () => {
  it("neither sees the other's shared tasks any more, others keep theirs, and the owner edits freely", async () => {
    const annShares = (await send(annToken, "POST", "/tasks", taskBody({ title: "Ann's trip", notes: "tickets", participant_ids: [8] }))).json.data;
    const boShares = (await send(boToken, "POST", "/tasks", taskBody({ title: "Bo's run", participant_ids: [7, 9] }))).json.data;
    const daily = (await send(annToken, "POST", "/tasks", taskBody({ title: "Ann's daily", frequency: "daily", participant_ids: [8] }))).json.data;
    expect(await titles(boToken, "/tasks/shared")).toEqual(["Ann's trip", "Ann's daily"]);

    expect((await send(annToken, "DELETE", "/friends/8")).json).toEqual({ status: true, data: { removed: true } });

    // The owner's later edit reaches no one else.
    const edited = await send(annToken, "PUT", `/tasks/${annShares.id}`, taskBody({ title: "Ann's trip", notes: "the hotel is booked" }));
    expect(edited.status).toBe(200);
    expect(edited.json.data.participants).toEqual([]);
    expect((await send(annToken, "PUT", `/tasks/${daily.id}`, taskBody({ title: "Ann's daily", frequency: "daily", participant_ids: [] }))).status).toBe(200);

    for (const path of ["/tasks/shared", `/tasks/by-date?date=${DAY}`, "/tasks"]) {
      expect((await titles(boToken, path)).filter((t: string) => t.startsWith("Ann")), path).toEqual([]);
      expect((await titles(annToken, path)).filter((t: string) => t.startsWith("Bo")), path).toEqual([]);
    }
    // Bo's task stays shared with Cy, who is still Bo's friend; it lists Cy alone.
    const cyShared = (await send(cyToken, "GET", "/tasks/shared")).json.data;
    expect(cyShared.map((t: any) => [t.title, t.participants.map((p: any) => p.user_id)])).toEqual([["Bo's run", [9]]]);
    // Bo can no longer reach Ann's task by its id either.
    for (const [method, path] of [["GET", `/tasks/${annShares.task_id}/entities`], ["DELETE", `/tasks/${annShares.id}`]] as const) {
      expect((await send(boToken, method, path)).status, `${method} ${path}`).toBe(404);
    }
    // Friends again, the task is not shared again until the owner shares it.
    expect(boShares.participants.map((p: any) => p.user_id)).toEqual([7, 9]);
    await control("/seed", { friends: [[7, 8]] });
    expect(await titles(boToken, "/tasks/shared")).toEqual([]);
  });
});

describe("another user's task answers exactly as one that does not exist", () => {
  it("for every task route, and a participant reads only their own entity links", async () => {
    const { entities } = await control("/seed", {
      entities: [
        { user: 7, name: "Amma" },
        { user: 8, name: "Coach" },
      ],
    });
    const annTask = (await send(annToken, "POST", "/tasks", taskBody({ title: "Call Amma", participant_ids: [8] }))).json.data;
    const secret = (await send(annToken, "POST", "/tasks", taskBody({ title: "Secret" }))).json.data;
    const series = (await send(annToken, "POST", "/tasks", taskBody({ title: "Walk", frequency: "daily" }))).json.data;
    await send(annToken, "POST", `/tasks/${annTask.task_id}/entities`, { entity_id: entities[0] });
    await send(annToken, "POST", `/tasks/${secret.task_id}/entities`, { entity_id: entities[0] });
    const unknown = 999_999;

    const routes = (id: number) =>
      [
        ["PUT", `/tasks/${id}`, taskBody({ title: "Taken" })],
        ["DELETE", `/tasks/${id}`, undefined],
        ["DELETE", `/tasks/${id}?mode=all`, undefined],
        ["GET", `/tasks/${id}/entities`, undefined],
        ["POST", `/tasks/${id}/entities`, { entity_id: entities[1] }],
        ["DELETE", `/tasks/${id}/entities/${entities[0]}`, undefined],
      ] as const;
    for (const id of [secret.id, series.id]) {
      const strangers = routes(id);
      const nobody = routes(unknown);
      for (let i = 0; i < strangers.length; i++) {
        const [method, path, body] = strangers[i];
        const asStranger = await send(cyToken, method, path, body);
        const asUnknown = await send(cyToken, nobody[i][0], nobody[i][1], nobody[i][2]);
        expect(asStranger, `${method} ${path}`).toEqual(asUnknown);
        expect(asStranger.status, `${method} ${path}`).toBe(404);
      }
    }
    // Nothing was changed by those tries.
    expect(await titles(annToken, `/tasks/by-date?date=${DAY}`)).toEqual(["Call Amma", "Secret", "Walk"]);

    // Bo sees the shared task, but not which of Ann's entities it is about.
    expect((await send(boToken, "GET", `/tasks/${annTask.task_id}/entities`)).json).toEqual({ status: true, data: [] });
    expect((await send(annToken, "GET", `/tasks/${annTask.task_id}/entities`)).json.data).toEqual([
      { task_id: annTask.task_id, entity_id: entities[0] },
    ]);
  });
});

describe("a reset code goes with its account", () => {
  it("a code asked for before the account was deleted does not reset a new account with the same e-mail", async () => {
    expect((await send(null, "POST", "/auth/forgot-password", { email: ann.email })).json.data.sent).toBe(true);
    expect((await send(annToken, "DELETE", "/auth/account")).status).toBe(200);
    const account = { first_name: "Ann", last_name: "New", email: ann.email, password: "password1", username: "ann_new", timezone: "UTC" };
    expect((await send(null, "POST", "/auth/register", account)).status).toBe(200);

    const reset = await send(null, "POST", "/auth/reset-password", { email: ann.email, otp_code: "123456", password: "taken-over" });
    expect(reset.status).toBe(400);
    expect((await send(null, "POST", "/auth/login", { email: ann.email, password: "taken-over" })).status).toBe(401);
    expect((await send(null, "POST", "/auth/login", { email: ann.email, password: "password1" })).status).toBe(200);
  });
});

describe("focus time cannot be stacked", () => {
  const week = async (token: string) =>
    (await send(token, "GET", "/focus-sessions/leaderboard?period=week")).json.data.entries.find((e: any) => e.isCurrentUser).totalSeconds;

  it("flights started and stopped at once, each claiming the slack, count no more than the time they span", async () => {
    for (let i = 0; i < 20; i++) {
      const flight = (await send(annToken, "POST", "/focus-sessions", { taskTitle: "Run", plannedDurationSeconds: 1500 })).json.data;
      const stop = await send(annToken, "PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: 60, cancelled: false });
      expect(stop.status).toBe(200);
    }
    expect(await week(annToken)).toBe(0);
    expect((await send(annToken, "GET", "/focus-sessions/streak")).json.data).toMatchObject({ todaySeconds: 0, currentStreak: 0 });
  });

  it("an honest flight counts what it claims, up to the time since its start", async () => {
    const cases = [
      // minutes the flight lasted, seconds claimed, seconds counted
      [10, 600, 600],
      [10, 540, 540],
      [10, 630, 600],
    ] as const;
    let clock = Date.parse(NOW);
    let total = 0;
    for (const [minutes, claimed, counted] of cases) {
      const flight = (await send(annToken, "POST", "/focus-sessions", { taskTitle: "Run", plannedDurationSeconds: 1500 })).json.data;
      clock += minutes * 60_000;
      await control("/config", { now: new Date(clock).toISOString() });
      const stop = await send(annToken, "PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: claimed, cancelled: false });
      expect(stop.json.data, `${claimed} s claimed`).toMatchObject({ stopped: true, elapsedSeconds: counted });
      total += counted;
      expect(await week(annToken)).toBe(total);
    }
  });
});
