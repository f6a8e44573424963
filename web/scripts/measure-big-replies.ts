// The editors against a service whose every text is 1 MB: each reply of the
// API is passed through with its texts (titles, bodies, names, descriptions,
// error texts) grown to --size characters, in headless Chromium against a
// test service. For the notes list, a note's editor and the journal, it
// prints how long each screen took to show, the longest task of the page's
// main thread (the page answers nothing meanwhile), and the wall time per key
// while typing in the editor. The task editor is opened the same way: what it
// shows comes from the task lists, the friends and the entities. With
// --fields N only the first N texts of each reply are grown. A measurement,
// not a test: it asserts nothing.
//
// With --profile it prints where the page's script time goes in each step.
//
//   npx tsx scripts/measure-big-replies.ts [--keys 10] [--size 1000000] [--fields 20] [--profile]
import type { Page } from "playwright-core";
import { blockedHosts, control, registerUser, signedInStorage } from "../journeys/harness";
import { startBench } from "./measureBench";
import { profileScript } from "./pageProfile";

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}
const KEYS = option("keys", 10);
const SIZE = option("size", 1_000_000);
const FIELDS = option("fields", Infinity);
const PROFILE = process.argv.includes("--profile");
/** The fields of the replies that are no texts: ids, instants, dates, hashes, codes and the like. */
const NOT_TEXT = /(^id$|_id$|Id$|_at$|At$|date|hash|status|mood|token|zone|frequency|time|code|email|username|url|kind|role|type$|priority|color|icon|cursor)/i;

const filler = "Every text of this reply is as long as a book, to see whether the page still answers. ";
const grow = (text: string) => (text + " " + filler.repeat(Math.ceil(SIZE / filler.length))).slice(0, SIZE);
/** The reply with its texts grown, at most `left.n` of them, in the order they come. */
function grown(value: unknown, key = "", left = { n: FIELDS }): unknown {
  if (typeof value === "string") {
    const text = value !== "" && !NOT_TEXT.test(key) && !/^[\d\-:.TZ+ ]+$/.test(value);
    if (!text || left.n <= 0) return value;
    left.n -= 1;
    return grow(value);
  }
  if (Array.isArray(value)) return value.map((item) => grown(item, key, left));
  if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, grown(v, k, left)]));
  return value;
}

const bench = await startBench({ readable: PROFILE });
const { browser, service } = bench;
try {
  const user = await registerUser({ timezone: "UTC" });
  const today = new Date().toISOString().slice(0, 10);
  const dayBefore = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10);
  const seeded = (await control("/seed", {
    notes: [1, 2, 3].map((n) => ({ owner: user.user.id, title: `Note ${n}`, body: `The words of note ${n}.\n- call Bo tomorrow\n- buy milk on Friday\n- book the ferry` })),
    tasks: [1, 2].map((n) => ({ owner: user.user.id, title: `Task ${n}`, description: "What it takes.", dueDate: today })),
    journal: [0, 1, 2].map((n) => ({ user: user.user.id, date: dayBefore(n), body: `The day ${n} days ago.`, mood: 3 })),
  })) as { notes: number[]; tasks: number[] };

  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.route((url) => blockedHosts.some((host) => host.test(url.hostname)), (route) => route.abort());
  await context.route(
    (url) => url.href.startsWith(service.url),
    async (route) => {
      const reply = await route.fetch();
      const type = reply.headers()["content-type"] ?? "";
      if (!type.includes("json")) return route.fulfill({ response: reply });
      const body = JSON.stringify(grown(await reply.json()));
      return route.fulfill({ response: reply, body, headers: { ...reply.headers(), "content-length": String(Buffer.byteLength(body)) } });
    },
  );
  await context.addInitScript((entries: Record<string, string>) => {
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }
    // The page's long tasks: the spans in which it answers nothing.
    const longest = { ms: 0 };
    (window as unknown as { longest: typeof longest }).longest = longest;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest.ms = Math.max(longest.ms, Math.round(entry.duration));
    }).observe({ type: "longtask", buffered: true });
  }, signedInStorage(user));
  const page = await context.newPage();

  /** The longest task since the last call, then starts over. */
  const longestTask = (p: Page) =>
    p.evaluate(() => {
      const longest = (window as unknown as { longest: { ms: number } }).longest;
      const ms = longest.ms;
      longest.ms = 0;
      return ms;
    });
  const cdp = PROFILE ? await context.newCDPSession(page) : null;
  const shows = async (what: () => Promise<unknown>) => {
    const started = Date.now();
    await what();
    return Date.now() - started;
  };
  /** Runs a step, under the profiler with --profile. */
  const step = async <T>(name: string, work: () => Promise<T>): Promise<T> => {
    if (!cdp) return work();
    let result!: T;
    console.log(`---- ${name}\n${await profileScript(cdp, async () => void (result = await work()))}`);
    return result;
  };
  const typeIn = async (selector: string) => {
    const box = page.locator(selector);
    // Focused from the page itself: the driver's own focus works out a preview of the element, its whole text.
    await box.evaluate((el: HTMLTextAreaElement) => {
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    });
    await longestTask(page);
    const walls: number[] = [];
    for (let i = 0; i < KEYS; i += 1) {
      walls.push(await shows(() => page.keyboard.press(i % 2 === 0 ? "x" : "Backspace", { delay: 0 })));
    }
    // The key's work has ended once the page answers a call again.
    walls.push(await shows(() => page.evaluate(() => new Promise(requestAnimationFrame))));
    return { keyWallMaxMs: Math.max(...walls), keyWallMedianMs: [...walls].sort((a, b) => a - b)[Math.floor(walls.length / 2)], longestTaskMs: await longestTask(page) };
  };

  const results: Record<string, unknown> = {};
  const listMs = await step("notes list", () => shows(async () => {
    await page.goto(`${bench.appUrl}/notes`);
    await page.locator(`a.dump-card[href="/notes/${seeded.notes[0]}"]`).waitFor({ timeout: 120_000 });
  }));
  results.notesList = { showsMs: listMs, longestTaskMs: await longestTask(page) };
  const noteMs = await step("opening the note", () => shows(async () => {
    await page.locator(`a.dump-card[href="/notes/${seeded.notes[0]}"]`).click();
    await page.waitForFunction(() => ((document.querySelector("textarea.dump-body") as HTMLTextAreaElement | null)?.value.length ?? 0) > 1000, null, { timeout: 120_000 });
  }));
  const noteOpened = { showsMs: noteMs, longestTaskMs: await longestTask(page) };
  // The scan's suggestions, each of them 1 MB, in the panel below the text.
  const scanMs = await step("the scan's suggestions", () =>
    shows(async () => {
      await page.getByRole("button", { name: /find tasks/i }).first().click();
      await page.locator(".dump-chip-row").first().waitFor({ timeout: 120_000 });
    }),
  );
  const scanned = { showsMs: scanMs, rows: await page.locator(".dump-chip-row").count(), longestTaskMs: await longestTask(page) };
  results.noteEditor = { ...noteOpened, scan: scanned, typing: await step("typing in the note", () => typeIn("textarea.dump-body")) };
  const taskMs = await step("opening the task editor", () => shows(async () => {
    await page.goto(`${bench.appUrl}/tasks/${seeded.tasks[0]}`);
    await page.waitForFunction(() => (document.querySelector(".page-head h1")?.textContent?.length ?? 0) > 100, null, { timeout: 120_000 });
  }));
  results.taskEditor = {
    showsMs: taskMs,
    headingLength: await page.evaluate(() => document.querySelector(".page-head h1")?.textContent?.length ?? 0),
    longestTaskMs: await longestTask(page),
  };
  const journalMs = await step("opening the journal", () => shows(async () => {
    await page.goto(`${bench.appUrl}/journal`);
    await page.waitForFunction(() => ((document.querySelector("textarea.journal-body") as HTMLTextAreaElement | null)?.value.length ?? 0) > 1000, null, { timeout: 120_000 });
  }));
  results.journal = { showsMs: journalMs, longestTaskMs: await longestTask(page), typing: await step("typing in the journal", () => typeIn("textarea.journal-body")) };
  console.log(JSON.stringify({ size: SIZE, keys: KEYS, ...results }, null, 2));
} finally {
  await bench.close();
}
