// @vitest-environment node
// One person, two devices, the same note or journal day open on both: a save
// written over a version the service no longer holds is refused with the
// version it holds now, so neither device's words replace the other's
// unseen. A device that saves again over its own last save, or a save that
// names no version, goes through.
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

async function send(token: string, method: string, path: string, body?: unknown): Promise<Reply> {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const reply = await fetch(`${service.url}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  return { status: reply.status, json: text === "" ? null : JSON.parse(text) };
}

const ann = { id: 7, email: "ann@example.com", firstName: "Ann", lastName: "Lee", username: "ann", timezone: "UTC" };
const DAY = "2025-05-07";

// Two devices of one person: two sign-ins, two tokens.
let laptop = "";
let phone = "";

beforeEach(async () => {
  await control("/reset");
  // The clock stands still: two saves in the same instant must still be told apart.
  await control("/config", { now: "2025-05-07T09:00:00.000Z" });
  await control("/seed", { users: [ann] });
  laptop = (await control("/sign-in", { user: 7 })).accessToken;
  phone = (await control("/sign-in", { user: 7 })).accessToken;
});

/** What a device holds of the document: its text and the version it last saw. */
interface Held {
  text: string;
  revision: number;
}

/** A note or a journal day as the devices open and save it. */
interface Kind {
  name: string;
  /** Makes the document with `text` and gives where it lives. */
  make(text: string): Promise<string>;
  load(token: string, at: string): Promise<Held>;
  save(token: string, at: string, text: string, revision?: unknown): Promise<Reply>;
  /** The document in a reply (a save's, or a refusal's). */
  held(json: any): Held;
  /** Where the refusal's current version is. */
  currentKey: string;
}

const note: Kind = {
  name: "a note",
  make: async (text) => `/notes/${(await send(laptop, "POST", "/notes", { title: null, body: text })).json.data.id}`,
  load: async (token, at) => note.held((await send(token, "GET", at)).json.data.note),
  save: (token, at, text, revision) => send(token, "PUT", at, { title: null, body: text, ...(revision === undefined ? {} : { revision }) }),
  held: (json) => ({ text: json.body, revision: json.revision }),
  currentKey: "note",
};

const day: Kind = {
  name: "a journal day",
  make: async (text) => {
    await send(laptop, "PUT", `/journal/${DAY}`, { body: text, mood: null });
    return `/journal/${DAY}`;
  },
  load: async (token, at) => day.held((await send(token, "GET", at)).json.data),
  save: (token, at, text, revision) => send(token, "PUT", at, { body: text, mood: 3, ...(revision === undefined ? {} : { revision }) }),
  held: (json) => ({ text: json.body, revision: json.revision }),
  currentKey: "entry",
};

describe.each([note, day])("$name open on two devices", (kind) => {
  it("the later save over the old version is refused with what the service holds, which stays; it then goes over that version", async () => {
    const at = await kind.make("Groceries: milk");
    const onLaptop = await kind.load(laptop, at);
    const onPhone = await kind.load(phone, at);
    expect(onPhone).toEqual(onLaptop);

    const first = await kind.save(laptop, at, "Groceries: milk, eggs", onLaptop.revision);
    expect(first.status).toBe(200);
    const second = await kind.save(phone, at, "Groceries: milk, bread", onPhone.revision);
    expect(second.status).toBe(409);
    expect(second.json.status).toBe(false);
    expect(second.json.error).toMatch(/changed elsewhere/);
    // The refusal brings the version the service holds: the phone shows it beside its own words.
    expect(kind.held(second.json[kind.currentKey])).toEqual(kind.held(first.json.data));
    expect((await kind.load(phone, at)).text).toBe("Groceries: milk, eggs");

    const merged = await kind.save(phone, at, "Groceries: milk, eggs, bread", kind.held(second.json[kind.currentKey]).revision);
    expect(merged.status).toBe(200);
    expect(await kind.load(laptop, at)).toEqual(kind.held(merged.json.data));
  });

  it("a device saving again and again over its own last save is never refused", async () => {
    const at = await kind.make("Draft");
    let held = await kind.load(phone, at);
    for (const text of ["Draft 1", "Draft 12", "Draft 123"]) {
      const reply = await kind.save(phone, at, text, held.revision);
      expect(reply.status).toBe(200);
      expect(reply.json.data.revision).not.toBe(held.revision);
      held = kind.held(reply.json.data);
    }
    expect((await kind.load(laptop, at)).text).toBe("Draft 123");
  });

  it("a save that names no version replaces what is there, and a device holding the old version then hears of it", async () => {
    const at = await kind.make("First words");
    const onPhone = await kind.load(phone, at);
    expect((await kind.save(laptop, at, "Words from elsewhere")).status).toBe(200);
    const refused = await kind.save(phone, at, "Phone words", onPhone.revision);
    expect([refused.status, kind.held(refused.json[kind.currentKey]).text]).toEqual([409, "Words from elsewhere"]);
  });

  it.each([
    ["a negative number", -1],
    ["a fraction", 1.5],
    ["text", "3"],
    ["true", true],
  ])("a version that is %s is refused as bad input and changes nothing", async (_, revision) => {
    const at = await kind.make("Kept as it is");
    const reply = await kind.save(phone, at, "Other words", revision);
    expect([reply.status, reply.json.error]).toEqual([400, "revision must be a whole number from 0."]);
    expect((await kind.load(laptop, at)).text).toBe("Kept as it is");
  });

  it("saves sent at once over the same version: exactly one goes, the others are refused with it", async () => {
    const at = await kind.make("Start");
    const { revision } = await kind.load(phone, at);
    const texts = ["one", "two", "three", "four", "five", "six"];
    const replies = await Promise.all(texts.map((text, i) => kind.save(i % 2 === 0 ? phone : laptop, at, text, revision)));
    const won = replies.filter((r) => r.status === 200);
    expect(won).toHaveLength(1);
    expect(replies.filter((r) => r.status === 409)).toHaveLength(texts.length - 1);
    const stored = await kind.load(laptop, at);
    expect(stored).toEqual(kind.held(won[0].json.data));
    for (const refused of replies.filter((r) => r.status === 409)) expect(kind.held(refused.json[kind.currentKey]).text).not.toBe("Start");
  });
});

describe("a journal day on two devices", () => {
  it("a day both devices opened empty is made by the first save; the second, made over nothing, is refused with it", async () => {
    const at = `/journal/${DAY}`;
    expect((await send(phone, "GET", at)).status).toBe(404);
    const first = await day.save(laptop, at, "Made on the laptop", 0);
    expect(first.status).toBe(200);
    const second = await day.save(phone, at, "Made on the phone", 0);
    expect([second.status, second.json.entry.body]).toEqual([409, "Made on the laptop"]);
  });

  it("a save that would clear the day over an old version is refused; over the current one it removes the entry", async () => {
    const at = await day.make("Words");
    const onPhone = await day.load(phone, at);
    const changed = await day.save(laptop, at, "Words, more", onPhone.revision);
    const clear = (revision: number) => send(phone, "PUT", at, { body: "", mood: null, revision });
    const refused = await clear(onPhone.revision);
    expect([refused.status, refused.json.entry.body]).toEqual([409, "Words, more"]);
    const cleared = await clear(changed.json.data.revision);
    expect([cleared.status, cleared.json.data.deleted]).toEqual([200, true]);
  });

  it("a day removed on one device while the other wrote is refused there, with nothing held", async () => {
    const at = await day.make("Words");
    const onPhone = await day.load(phone, at);
    expect((await send(laptop, "DELETE", at)).status).toBe(200);
    const refused = await day.save(phone, at, "Words, more", onPhone.revision);
    expect([refused.status, refused.json.entry]).toEqual([409, null]);
  });
});

describe("a note on two devices", () => {
  it("a scan and tasks made from the note leave its version as it was: the device's next save goes", async () => {
    const at = await note.make("Call the dentist tomorrow");
    const held = await note.load(phone, at);
    expect((await send(laptop, "POST", `${at}/scan`, {})).status).toBe(200);
    expect((await send(laptop, "POST", `${at}/tasks`, { text: "Book a table", due_date: null })).status).toBe(200);
    expect((await note.save(phone, at, "Call the dentist tomorrow at nine", held.revision)).status).toBe(200);
  });
});
