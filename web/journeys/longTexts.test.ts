// The task editor and the note editor opened by their address when the
// service's replies hold texts of a megabyte (more than the service itself
// keeps: written by some other way): the page still answers a script's call
// within a few seconds, and shows those texts cut.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { api, control, journeyEnv, registerUser, resetService, seedStorage, signInAgain, signedInStorage, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const MB = 1_000_000;
/** A text of a megabyte that starts with `start`. */
const big = (start: string) => `${start} ${"Every text of this reply is as long as a book. ".repeat(MB / 40)}`.slice(0, MB);
/** Generous: laying out only what it shows, the page answers well within a second on an idle machine. */
const ANSWER_MS = 3000;

const browser = fileBrowser();
let user: SignedIn;
const servers: Server[] = [];

afterEach(async () => {
  for (const server of servers.splice(0)) await new Promise((resolve) => server.close(resolve));
});

beforeEach(async () => {
  await resetService();
  user = await registerUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" });
});

/**
 * Has the replies of the paths that match `path` (below the API's address)
 * changed by `change` on their way to the page. They come through a server of
 * this test, not through the driver, so that a reply of many megabytes does
 * not hold up the driver's calls to the page.
 */
async function changeReplies(page: Page, changes: [path: RegExp, change: (data: unknown) => void][]): Promise<void> {
  const { apiUrl } = journeyEnv();
  const server = createServer(async (req, res) => {
    const headers = new Headers();
    for (const [name, value] of Object.entries(req.headers)) {
      if (typeof value === "string" && !["host", "connection", "content-length", "keep-alive"].includes(name)) headers.set(name, value);
    }
    const path = (req.url ?? "/").split("?")[0];
    const reply = await fetch(`${apiUrl}${req.url}`, { headers });
    const body = (await reply.json()) as { data?: unknown };
    for (const [pattern, change] of changes) if (pattern.test(path)) change(body.data);
    const out: Record<string, string> = {};
    reply.headers.forEach((value, name) => {
      if (!["content-length", "content-encoding", "transfer-encoding", "connection", "keep-alive"].includes(name)) out[name] = value;
    });
    const text = JSON.stringify(body);
    res.writeHead(reply.status, { ...out, "content-length": String(Buffer.byteLength(text)) });
    res.end(text);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  servers.push(server);
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  await page.route(
    (url) => url.href.startsWith(apiUrl) && changes.some(([pattern]) => pattern.test(url.href.slice(apiUrl.length).split("?")[0])),
    (route) => {
      if (route.request().method() !== "GET") return route.fallback();
      return route.continue({ url: `${origin}${route.request().url().slice(apiUrl.length)}` });
    },
  );
}

/**
 * Opens `path` by its address and asks the page a trivial call again and
 * again until `shown` holds and a second has passed since: the longest wait
 * for an answer.
 */
async function longestWaitWhileOpening(page: Page, path: string, shown: () => Promise<boolean>): Promise<number> {
  await seedStorage(page, signedInStorage(await signInAgain(user)));
  await page.goto(`${journeyEnv().appUrl}${path}`);
  let longest = 0;
  let shownAt: number | null = null;
  const started = Date.now();
  while (shownAt === null || Date.now() - shownAt < 1000) {
    const asked = Date.now();
    await page.evaluate(() => 1);
    longest = Math.max(longest, Date.now() - asked);
    if (shownAt === null && (await shown())) shownAt = Date.now();
    if (Date.now() - started > 50_000) throw new Error(`${path} was not shown within 50 s; the longest wait for an answer was ${longest} ms`);
  }
  return longest;
}

const valueLength = (page: Page, selector: string) =>
  page.$$eval(selector, (boxes) => boxes.map((box) => (box as HTMLInputElement | HTMLTextAreaElement).value.length));

describe("texts of a megabyte in the replies", () => {
  it("the task editor answers within a few seconds, its heading, boxes, linked entities and friends cut", async () => {
    const friends = await Promise.all([0, 1].map((n) => registerUser({ firstName: `Friend${n}`, lastName: "Lee", timezone: "UTC" })));
    await control("/seed", { friends: friends.map((friend) => ({ a: user.user.id, b: friend.user.id })) });
    const [taskId] = ((await control("/seed", {
      tasks: [{ owner: user.user.id, title: "Plan the trip", description: "Where to go.", notes: "Ask Bo.", dueDate: new Date().toISOString().slice(0, 10) }],
    })) as { tasks: number[] }).tasks;
    const series = ((await api("/tasks", { token: user.accessToken })) as { id: number; task_id: number }[]).find((t) => t.id === taskId)!.task_id;
    await control("/seed", {
      entities: Array.from({ length: 6 }, (_, n) => ({ user: user.user.id, name: `Person ${n}`, tasks: [series] })),
    });

    const { page } = await browser.open();
    const growTasks = (data: unknown) => {
      for (const task of data as Record<string, unknown>[]) {
        for (const field of ["title", "description", "notes"]) task[field] = big(String(task[field]));
      }
    };
    await changeReplies(page, [
      [/^\/tasks(\/by-date)?$/, growTasks],
      [
        /^\/entities$/,
        (data) => {
          for (const entity of data as Record<string, unknown>[]) entity.display_name = big(String(entity.display_name));
        },
      ],
      [
        /^\/friends$/,
        (data) => {
          for (const friend of data as Record<string, unknown>[]) {
            for (const field of ["firstName", "lastName"]) friend[field] = big(String(friend[field]));
          }
        },
      ],
    ]);

    const longest = await longestWaitWhileOpening(page, `/tasks/${taskId}`, async () => {
      const [chips, boxes] = await Promise.all([page.locator(".entity-chip").count(), page.locator("textarea").count()]);
      return chips === 6 && boxes === 2;
    });
    expect(longest).toBeLessThan(ANSWER_MS);
    expect(await page.locator(".page-head h1").textContent()).toMatch(/^Plan the trip Every text .{170,}…$/);
    expect(await valueLength(page, "input.input[maxlength='200'], textarea.input")).toEqual([1000, 100_000, 100_000]);
    expect(await page.locator(".field-hint", { hasText: "Too long to show whole" }).count()).toBe(3);
    expect(await page.locator(".entity-chip .truncate").evaluateAll((names) => names.map((name) => name.textContent!.length))).toEqual(
      Array(6).fill(100),
    );
    expect(await page.locator(".option .option-title").evaluateAll((names) => names.map((name) => name.textContent!.length))).toEqual([100, 100]);
  });

  it("the note editor answers within a few seconds, its boxes and suggestions cut", async () => {
    const [noteId] = ((await control("/seed", {
      notes: [{ owner: user.user.id, title: "Week", body: "Plan the week" }],
    })) as { notes: number[] }).notes;
    const { page } = await browser.open();
    await changeReplies(page, [[/^\/notes\/\d+$/, (data) => {
      const detail = data as { note: Record<string, unknown>; suggestions: unknown[] };
      detail.note.title = big("Week");
      detail.note.body = big("Plan the week");
      detail.suggestions = Array.from({ length: 20 }, (_, n) => ({
        id: 1000 + n,
        note_id: noteId,
        text: big(`Call person ${n}`),
        due_date: null,
        status: "open",
        source: "ai",
        task_id: null,
      }));
    }]]);

    const longest = await longestWaitWhileOpening(page, `/notes/${noteId}`, async () => (await page.locator(".dump-chip-row").count()) === 20);
    expect(longest).toBeLessThan(ANSWER_MS);
    expect(await valueLength(page, "textarea.dump-body, input.dump-title")).toEqual([1000, 100_000]);
    expect(await valueLength(page, ".dump-chip-row .dump-chip-input")).toEqual(Array(20).fill(1000));
    expect(await page.locator(".dump-cut-note").allTextContents()).toEqual([
      "This title is too long to show whole: the first 1,000 of its 1,000,000 characters are shown, and an edit keeps only those.",
      "This note is too long to show whole: the first 100,000 of its 1,000,000 characters are shown, and an edit keeps only those.",
    ]);
  });
});
