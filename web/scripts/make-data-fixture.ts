// Writes a data file as this version of the service keeps it, holding a bit of
// every kind of record, and the replies the service gives on it, so that later
// versions can be checked to open it and read everything back unchanged:
//
//   npx tsx scripts/make-data-fixture.ts service/fixtures/data-v4
//
// makes <stem>.db (the SQLite file, checkpointed and closed) and <stem>.json
// (the tokens of its sessions, and each call with its status and reply).
// Records: users (a phone number, a username, a linked identity), sessions, a
// phone token and pending codes, friends and a request, single, undated and
// repeating tasks (occurrence ids, a date's status, a removed date, an end),
// shared tasks, focus days, leave, a flight in the air and seconds per
// occurrence, entities (links, summaries, seeded mentions, settings, a name not
// to add again, one added for the user), notes with scanned, added and
// dismissed suggestions and the day's scans, journal entries with links and a
// removed link, the assistant's conversation, voice use and the settings.
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import Database from "better-sqlite3";
import { startTestService } from "../service/testing";

const stem = resolve(process.argv[2] ?? "service/fixtures/data-v4");
const dir = mkdtempSync(join(tmpdir(), "tolvar-fixture-"));
const file = join(dir, "tolvar.db");

async function send(url: string, method: string, body?: unknown, token?: string): Promise<{ status: number; reply: any }> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const reply = await fetch(url, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  return { status: reply.status, reply: text === "" ? null : JSON.parse(text) };
}

const service = await startTestService({ port: 0, data: file });
try {
  const control = async (path: string, body?: unknown, method = "POST") => {
    const { status, reply } = await send(`${service.controlUrl}${path}`, method, body);
    if (status !== 200) throw new Error(`control ${path}: ${status} ${JSON.stringify(reply)}`);
    return reply;
  };
  // Tokens live a century, so the fixture's sessions stay good.
  await control("/config", { now: "2025-05-02T10:00:00Z", accessTtlSeconds: 100 * 365 * 86_400, notesPageSize: 5, noteScanLimit: 7 });
  const seeded = await control("/seed", {
    users: [
      { email: "ann@example.com", password: "password1", firstName: "Ann", lastName: "Lee", username: "ann", timezone: "Asia/Colombo", phoneNumber: "+94770000000", personaId: 2, google: "google-uid-1" },
      { email: "bo@example.com", firstName: "Bo", lastName: "Berg", username: "bo", timezone: "Europe/Oslo", apple: "apple-uid-2" },
      { email: "cy@example.com", firstName: "Cy", timezone: "UTC" },
    ],
    friends: [{ a: "ann@example.com", b: "bo@example.com", since: "2025-03-01T00:00:00Z" }],
    friendRequests: [{ from: "cy@example.com", to: "ann@example.com" }],
    tasks: [
      { owner: "ann@example.com", title: "Call the bank", dueDate: "2025-05-02", dueTime: "09:30", reminderDate: "2025-05-02", reminderTime: "09:00", tags: ["Money", { name: "Calls", color: "#ff0000" }], taskTypeId: 3 },
      { owner: "ann@example.com", title: "Run", dueDate: "2025-04-28", dueTime: "07:30", frequency: "weekly", daysOfWeek: "1,3,5", tags: ["Health"], participants: ["bo@example.com"] },
      { owner: "ann@example.com", title: "Water the plants", dueDate: "2025-04-30", frequency: "daily" },
      { owner: "ann@example.com", title: "Pay rent", dueDate: "2025-01-31", frequency: "monthly" },
      { owner: "ann@example.com", title: "Read a book", description: "Any book", notes: "Long notes" },
      { owner: "ann@example.com", title: "Old thing", dueDate: "2025-04-01", status: "Completed" },
      { owner: "bo@example.com", title: "Bo's plan", dueDate: "2025-05-02", participants: ["ann@example.com"] },
    ],
    focus: [
      { user: "ann@example.com", days: { "2025-04-30": 1200, "2025-05-01": 600 }, leaveDates: ["2025-04-29"], annualLeaveRemaining: 2 },
      {
        user: "bo@example.com",
        days: { "2025-05-01": 2400 },
        active: { taskTitle: "Bo's plan", status: "paused", startTime: "2025-05-02T09:00:00Z", elapsedSeconds: 300, plannedDurationSeconds: 3600, originCode: "OSL", originName: "Oslo", originLat: 59.9, originLng: 10.7, destinationCode: "BGO", destinationName: "Bergen", destinationLat: 60.4, destinationLng: 5.3 },
      },
    ],
    voice: [{ user: "ann@example.com", usedSeconds: 120, limitSeconds: 600 }],
    notes: [
      { owner: "ann@example.com", title: null, body: "Groceries\n- buy milk tomorrow\n- call Amma on Friday\n- email the landlord", updatedAt: "2025-05-01T08:00:00Z", createdAt: "2025-04-30T08:00:00Z" },
      { owner: "ann@example.com", title: "Trip", body: "Pack the bags.", updatedAt: "2025-04-20T08:00:00Z", createdAt: "2025-04-20T08:00:00Z", taskCount: 1, scanned: true },
      { owner: "bo@example.com", title: "Bo's note", body: "Nothing here", updatedAt: "2025-04-21T08:00:00Z" },
    ],
    entities: [
      { user: "ann@example.com", name: "Amma", type: "person", aliases: ["Mom"], description: "My mother", createdBy: "user", tasks: [{ title: "Visit Amma", source: "voice" }], summaries: [{ periodType: "week", periodKey: "2025-W18", text: "You called twice." }], mentions: [{ date: "2025-04-15", mood: 4, excerpt: "Lunch with Amma" }] },
      { user: "ann@example.com", name: "Acme", type: "organization", createdBy: "model" },
      { user: "ann@example.com", name: "Garden", type: "project", createdBy: "user" },
      { user: "ann@example.com", name: "Colombo", type: "place", createdBy: "model" },
    ],
    entitySettings: [{ user: "ann@example.com", autoCreate: true, limit: 30 }],
    journal: [
      { user: "ann@example.com", date: "2025-04-30", body: "Lunch with Amma in the Garden.", mood: 4, createdAt: "2025-04-30T20:00:00Z", updatedAt: "2025-04-30T21:00:00Z", entities: ["Amma"] },
      { user: "bo@example.com", date: "2025-05-01", body: "Quiet day.", mood: null },
    ],
  });
  const [annId, boId] = seeded.users.map((u: { id: number }) => u.id);
  const [bankTask, runTask] = seeded.tasks as number[];
  const [groceries] = seeded.notes as number[];
  const [, acme] = seeded.entities as number[];

  const tokens: Record<string, string> = {};
  for (const [name, id] of [["ann", annId], ["bo", boId]] as const) tokens[name] = (await control("/sign-in", { user: id })).accessToken;
  const api = async (user: string, method: string, path: string, body?: unknown) => {
    const { status, reply } = await send(`${service.url}${path}`, method, body, tokens[user]);
    if (status >= 300) throw new Error(`${user} ${method} ${path}: ${status} ${JSON.stringify(reply)}`);
    return reply.data;
  };

  // Occurrences get their ids when listed; one is done, one removed, the daily one ends.
  const day = await api("ann", "GET", "/tasks/by-date?date=2025-04-30");
  const runOn30 = day.find((t: { title: string }) => t.title === "Run");
  await api("ann", "PUT", `/tasks/${runOn30.id}`, { title: "Run", due_date: "2025-04-28", due_time: "07:30", frequency: "weekly", days_of_week: "1,3,5", tags: ["Health"], participant_ids: [boId], status: "Completed" });
  const may2 = await api("ann", "GET", "/tasks/by-date?date=2025-05-02");
  const runOn2 = may2.find((t: { title: string }) => t.title === "Run");
  await api("ann", "DELETE", `/tasks/${runOn2.id}?mode=single`);
  const waterOn3 = (await api("ann", "GET", "/tasks/by-date?date=2025-05-03")).find((t: { title: string }) => t.title === "Water the plants");
  await api("ann", "DELETE", `/tasks/${waterOn3.id}?mode=future`);
  await api("ann", "PUT", `/tasks/${bankTask}`, { title: "Call the bank about Acme", due_date: "2025-05-02", due_time: "09:30", reminder_date: "2025-05-02", reminder_time: "09:00", task_type_id: 3 });
  // A task made with auto_create on links Amma and adds the people it names.
  await api("ann", "POST", "/tasks", { title: "Dinner with Priya Perera in Kandy", due_date: "2025-05-04" });
  await api("ann", "POST", `/tasks/${runTask}/entities`, { entity_id: (seeded.entities as number[])[2] });
  // A model's entity deleted: its name is not added again.
  await api("ann", "DELETE", `/entities/${acme}`);

  // The note's scan: one suggestion added (a task), one dismissed, one left open; one by hand.
  const scan = await api("ann", "POST", `/notes/${groceries}/scan`);
  const [first, second] = scan.suggestions as { id: number; text: string; due_date: string | null }[];
  await api("ann", "POST", `/notes/${groceries}/suggestions/${first.id}/add`, { text: first.text, due_date: first.due_date });
  await api("ann", "POST", `/notes/${groceries}/suggestions/${second.id}/dismiss`);
  await api("ann", "POST", `/notes/${groceries}/tasks`, { text: "Buy bread", due_date: "2025-05-05" });

  // The journal: a save links by words; a link the user removed stays removed.
  await api("ann", "PUT", "/journal/2025-05-01", { body: "Drove to Colombo, then worked on the Garden with Amma.", mood: 5 });
  const colombo = (await api("ann", "GET", "/journal/2025-05-01")).entities.find((e: { display_name: string }) => e.display_name === "Colombo");
  await api("ann", "DELETE", `/journal/2025-05-01/entities/${colombo.entity_id}`);

  // Focus: a flight flown and stopped (seconds per occurrence, the day's seconds).
  const flight = await api("ann", "POST", "/focus-sessions", { taskId: bankTask, occurrenceId: bankTask, taskTitle: "Call the bank", plannedDurationSeconds: 1500 });
  await api("ann", "PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: 0 });
  await api("ann", "POST", "/focus-sessions/streak/annual-leave", { date: "2025-04-27" });

  // The assistant's conversation; codes and a phone token.
  await api("ann", "POST", "/chat", { message: "What's on today?" });
  await api("ann", "POST", "/chat", { message: "And tomorrow?" });
  await api("bo", "POST", "/auth/phone/send-otp", { phone_number: "+4790000000" });
  await send(`${service.url}/auth/forgot-password`, "POST", { email: "ann@example.com" });
  await api("bo", "POST", "/auth/phone/send-otp", { phone_number: "+4790000001" });
  const verified = await api("bo", "POST", "/auth/phone/verify-otp", { phone_number: "+4790000001", otp_code: "123456" });
  void verified;

  // What each user reads back, as the client asks for it.
  const reads: [string, string, string][] = [];
  for (const user of ["ann", "bo"]) {
    for (const path of [
      "/tasks/by-date?date=2025-04-28",
      "/tasks/by-date?date=2025-04-30",
      "/tasks/by-date?date=2025-05-02",
      "/tasks/by-date?date=2025-05-05",
      "/tasks/undated",
      "/tasks/undated?status=all",
      "/tasks/shared",
      "/friends",
      "/friends/requests/incoming",
      "/friends/requests/outgoing",
      "/focus-sessions/active",
      "/focus-sessions/streak",
      "/focus-sessions/leaderboard?period=week",
      "/notes",
      "/journal?from=2025-04-01&to=2025-05-02",
      "/journal/2025-04-30",
      "/journal/2025-05-01",
      "/entities",
      "/entities/settings",
      "/usage/voice",
    ]) {
      reads.push([user, "GET", path]);
    }
  }
  for (const id of seeded.notes as number[]) reads.push(["ann", "GET", `/notes/${id}`], ["bo", "GET", `/notes/${id}`]);
  for (const id of seeded.entities as number[]) reads.push(["ann", "GET", `/entities/${id}`]);
  for (const id of seeded.tasks as number[]) reads.push(["ann", "GET", `/tasks/${id}/entities`]);
  const calls = [];
  for (const [user, method, path] of reads) {
    const { status, reply } = await send(`${service.url}${path}`, method, undefined, tokens[user]);
    calls.push({ user, method, path, status, reply });
  }
  const state = await control("/state", undefined, "GET");
  writeFileSync(`${stem}.json`, `${JSON.stringify({ tokens, calls, state }, null, 1)}\n`);
} finally {
  await service.close();
}
// Kept small: the file as the service left it, without its free pages.
const db = new Database(file);
db.exec("VACUUM");
db.close();
copyFileSync(file, `${stem}.db`);
rmSync(dir, { recursive: true, force: true });
console.log(`wrote ${stem}.db and ${stem}.json`);
