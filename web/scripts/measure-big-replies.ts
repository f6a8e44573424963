// The editors against a service whose every text is 1 MB: each reply of the
// API comes through a proxy (this script in a process of its own) that grows
// its texts (titles, bodies, names, descriptions, error texts) to --size
// characters, in headless Chromium against a test service. With --fields N
// only the first N texts of each reply are grown. A measurement, not a test:
// it asserts nothing.
//
// First the note editor and the task editor are opened by their address, with
// the texts grown only in the replies each shows (the note; the task lists,
// the friends and the entities): how long each took to show, and how long
// the page kept a trivial script call waiting (it is asked one call after
// another from the page's load until the screen has shown and no reply has
// come for a second: the first call's wait and the longest), the longest task
// of the page's main thread, and the page's own heartbeat (how late a 20 ms
// timer came at worst). --editors stops there. Then, with every reply grown:
// the notes list, a note opened from it with its scan and typing, the task
// editor and the journal with typing: how long each took to show, the
// longest task, and the wall time per key.
//
// With --profile it prints where the page's script time goes in each step,
// with --trace where the page's main-thread time goes (script, style, layout).
// With --cpu the opening of each editor by its address is traced, and the
// figures add the main thread's tasks in the processor time they took: the
// longest and all of them together. On a machine shared with other work the
// waits grow with the load (the thread waits its turn for a processor), and
// these figures much less.
//
//   npx tsx scripts/measure-big-replies.ts [--keys 10] [--size 1000000] [--fields 20] [--editors] [--profile] [--trace] [--cpu]
import { fork, type ChildProcess } from "node:child_process";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { fileURLToPath } from "node:url";
import type { CDPSession, Page, Request } from "playwright-core";
import { api, blockedHosts, control, registerUser, signedInStorage } from "../journeys/harness";
import { startBench } from "./measureBench";
import { profileScript, traceMainThread } from "./pageProfile";

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}
const KEYS = option("keys", 10);
const SIZE = option("size", 1_000_000);
const FIELDS = option("fields", Infinity);
const PROFILE = process.argv.includes("--profile");
const TRACE = process.argv.includes("--trace");
const EDITORS_ONLY = process.argv.includes("--editors");
const CPU = process.argv.includes("--cpu");
/** The fields of the replies that are no texts: ids, instants, dates, hashes, codes and the like. */
const NOT_TEXT = /(^id$|_id$|Id$|_at$|At$|date|hash|status|mood|token|zone|frequency|time|code|email|username|url|kind|role|type$|priority|color|icon|cursor|source)/i;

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

/**
 * Serves the service's replies with their texts grown, in a process of its
 * own: the bodies reach the page over the network as the service's would,
 * and growing them holds up neither the page nor the driver that asks it.
 */
function serveGrown(target: string): void {
  // The paths whose replies are grown (all while none are given); the measuring process sets them per step.
  let only: RegExp[] | null = null;
  process.on("message", (message: { only: string[] | null }) => {
    only = message.only?.map((path) => new RegExp(path)) ?? null;
    process.send?.({ only: message.only });
  });
  const server = createServer(async (req, res) => {
    try {
      const chunks: Buffer[] = [];
      for await (const chunk of req) chunks.push(chunk as Buffer);
      const headers = new Headers();
      for (const [name, value] of Object.entries(req.headers)) {
        if (typeof value === "string" && !["host", "connection", "content-length", "keep-alive"].includes(name)) headers.set(name, value);
      }
      const reply = await fetch(`${target}${req.url}`, {
        method: req.method,
        headers,
        body: chunks.length > 0 ? Buffer.concat(chunks) : undefined,
        redirect: "manual",
      });
      let body = Buffer.from(await reply.arrayBuffer());
      const path = new URL(req.url ?? "/", "http://proxy").pathname;
      const growing = only === null || only.some((pattern) => pattern.test(path));
      if (growing && (reply.headers.get("content-type") ?? "").includes("json") && body.length > 0) {
        body = Buffer.from(JSON.stringify(grown(JSON.parse(body.toString("utf8")))));
      }
      const out: Record<string, string> = {};
      reply.headers.forEach((value, name) => {
        if (!["content-length", "content-encoding", "transfer-encoding", "connection", "keep-alive"].includes(name)) out[name] = value;
      });
      res.writeHead(reply.status, { ...out, "content-length": String(body.length) });
      res.end(body);
    } catch (error) {
      res.writeHead(502, { "content-type": "text/plain" });
      res.end(String(error));
    }
  });
  server.listen(0, "127.0.0.1", () => process.send?.({ port: (server.address() as AddressInfo).port }));
  // Ends with the measuring process, however that ends.
  process.on("disconnect", () => process.exit(0));
}

/** Starts this script as the proxy of `target` (the service's origin); returns its origin and the process. */
async function startGrowingProxy(target: string): Promise<{ origin: string; child: ChildProcess }> {
  const child = fork(fileURLToPath(import.meta.url), ["--serve-grown", target, "--size", String(SIZE), "--fields", String(FIELDS)], {
    stdio: ["ignore", "inherit", "inherit", "ipc"],
  });
  const port = await new Promise<number>((resolve, reject) => {
    child.once("message", (message) => resolve((message as { port: number }).port));
    child.once("exit", (code) => reject(new Error(`the proxy exited with ${code}`)));
  });
  return { origin: `http://127.0.0.1:${port}`, child };
}

/** Has the proxy grow only the replies of these paths (patterns on the path), or all of them. */
function growOnly(child: ChildProcess, only: string[] | null): Promise<void> {
  return new Promise((resolve) => {
    child.once("message", () => resolve());
    child.send({ only });
  });
}

type TraceEvent = { name: string; ph: string; ts: number; dur?: number; tdur?: number; tid: number; pid: number; args?: { name?: string } };

/**
 * Runs `work` under a trace of the page's main thread; returns its tasks'
 * figures: the longest in wall time and in processor time, and the processor
 * time of them all (ms).
 */
async function mainThreadTasks(cdp: CDPSession, work: () => Promise<void>) {
  const events: TraceEvent[] = [];
  const collect = (data: { value: object[] }) => void events.push(...(data.value as TraceEvent[]));
  cdp.on("Tracing.dataCollected", collect);
  await cdp.send("Tracing.start", { categories: "toplevel", transferMode: "ReportEvents" });
  try {
    await work();
  } finally {
    const complete = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
    await cdp.send("Tracing.end");
    await complete;
    cdp.off("Tracing.dataCollected", collect);
  }
  const mains = events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const onMain = (e: TraceEvent) => mains.some((main) => main.pid === e.pid && main.tid === e.tid);
  // The outermost spans of the thread are its tasks; a span inside another is part of it.
  const spans = events.filter((e) => e.ph === "X" && e.dur !== undefined && onMain(e)).sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const figures = { longestTaskMs: 0, longestTaskCpuMs: 0, allTasksCpuMs: 0 };
  let end = -Infinity;
  for (const span of spans) {
    if (span.ts < end) continue;
    end = span.ts + (span.dur ?? 0);
    figures.longestTaskMs = Math.max(figures.longestTaskMs, (span.dur ?? 0) / 1000);
    figures.longestTaskCpuMs = Math.max(figures.longestTaskCpuMs, (span.tdur ?? 0) / 1000);
    figures.allTasksCpuMs += (span.tdur ?? 0) / 1000;
  }
  return {
    longestTaskMs: Math.round(figures.longestTaskMs),
    longestTaskCpuMs: Math.round(figures.longestTaskCpuMs),
    allTasksCpuMs: Math.round(figures.allTasksCpuMs),
  };
}

const serving = process.argv.indexOf("--serve-grown");
if (serving >= 0) serveGrown(process.argv[serving + 1]);
else await measure();

async function measure(): Promise<void> {
  const bench = await startBench({ readable: PROFILE || TRACE });
  const { browser, service } = bench;
  let stopProxy = () => {};
  try {
    const user = await registerUser({ timezone: "UTC" });
    const today = new Date().toISOString().slice(0, 10);
    const dayBefore = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10);
    // Enough of each for --fields 20 to grow twenty texts of every reply the
    // editors show: friends, tasks shared with them, entities linked to the task.
    const friends = await Promise.all(
      Array.from({ length: 8 }, (_, n) => registerUser({ firstName: `Friend${n}`, lastName: "Lee", timezone: "UTC" })),
    );
    await control("/seed", { friends: friends.map((friend) => ({ a: user.user.id, b: friend.user.id })) });
    const seeded = (await control("/seed", {
      notes: [1, 2, 3].map((n) => ({ owner: user.user.id, title: `Note ${n}`, body: `The words of note ${n}.\n- call Bo tomorrow\n- buy milk on Friday\n- book the ferry` })),
      tasks: [
        ...Array.from({ length: 12 }, (_, n) => ({
          owner: user.user.id,
          title: `Task ${n + 1}`,
          description: "What it takes.",
          notes: "What to keep in mind.",
          tags: ["work"],
          dueDate: today,
          participants: n < 4 ? friends.slice(0, 3).map((friend) => friend.user.id) : undefined,
        })),
        ...Array.from({ length: 4 }, (_, n) => ({ owner: user.user.id, title: `Someday ${n + 1}`, description: "Whenever." })),
      ],
      journal: [0, 1, 2].map((n) => ({ user: user.user.id, date: dayBefore(n), body: `The day ${n} days ago.`, mood: 3 })),
    })) as { notes: number[]; tasks: number[] };
    const task = (await api("/tasks", { token: user.accessToken })) as { id: number; task_id: number; title: string }[];
    const series = task.find((t) => t.id === seeded.tasks[0])?.task_id ?? seeded.tasks[0];
    await control("/seed", {
      entities: Array.from({ length: 12 }, (_, n) => ({
        user: user.user.id,
        name: `Person ${n + 1}`,
        description: "Someone the tasks name.",
        aliases: [`P${n + 1}`],
        tasks: n < 3 ? [series] : [],
      })),
    });
    // The second note, scanned, with two of its suggestions made tasks: opened by its address, it shows them all.
    const scannedNote = seeded.notes[1];
    await api(`/notes/${scannedNote}/scan`, { method: "POST", token: user.accessToken });
    const detail = (await api(`/notes/${scannedNote}`, { token: user.accessToken })) as { suggestions: { id: number; text: string }[] };
    for (const suggestion of detail.suggestions.slice(0, 2)) {
      await api(`/notes/${scannedNote}/suggestions/${suggestion.id}/add`, { method: "POST", token: user.accessToken, body: { text: suggestion.text } });
    }

    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    await context.route((url) => blockedHosts.some((host) => host.test(url.hostname)), (route) => route.abort());
    // The service's replies come through the proxy that grows their texts.
    const proxy = await startGrowingProxy(new URL(service.url).origin);
    stopProxy = () => proxy.child.kill();
    const apiPath = new URL(service.url).pathname;
    await context.route(
      (url) => url.href.startsWith(service.url),
      (route) => {
        const url = new URL(route.request().url());
        return route.continue({ url: `${proxy.origin}${url.pathname}${url.search}` });
      },
    );
    // The service's replies still to come: a screen has settled when none has come for a while.
    const pending = new Set<Request>();
    const inFlight = {
      get n() {
        return pending.size;
      },
      last: Date.now(),
    };
    context.on("request", (request) => {
      if (request.url().startsWith(service.url)) pending.add(request);
    });
    const ended = (request: Request) => {
      if (pending.delete(request)) inFlight.last = Date.now();
    };
    context.on("requestfinished", ended);
    context.on("requestfailed", ended);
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
      // The page's own heartbeat: how late a timer due every 20 ms came at worst, whatever kept the thread.
      // (No named functions in here: tsx would wrap them in a helper the page lacks.)
      const stalled = { ms: 0 };
      (window as unknown as { stalled: typeof stalled }).stalled = stalled;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        stalled.ms = Math.max(stalled.ms, Math.round(now - last - 20));
        last = now;
      }, 20);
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
    const cdp = PROFILE || TRACE ? await context.newCDPSession(page) : null;
    const cpuSession = CPU && !cdp ? await context.newCDPSession(page) : null;
    const shows = async (what: () => Promise<unknown>) => {
      const started = Date.now();
      await what();
      return Date.now() - started;
    };
    /** Runs a step, under the profiler with --profile. */
    const step = async <T>(name: string, work: () => Promise<T>): Promise<T> => {
      if (!cdp) return work();
      let result!: T;
      const measured = TRACE ? traceMainThread : profileScript;
      console.log(`---- ${name}\n${await measured(cdp, async () => void (result = await work()))}`);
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

    /**
     * Opens `path` by its address and waits for `shown`; from the page's load
     * until the screen has shown and no reply has come for a second, the page is
     * asked a trivial call again and again. The figures: the first call's wait,
     * and the longest wait for an answer (the page answered nothing meanwhile).
     */
    const openByAddress = async (path: string, shown: () => Promise<unknown>) => {
      const started = Date.now();
      await page.goto(`${bench.appUrl}${path}`);
      let showsMs: number | null = null;
      const showing = shown().then(() => void (showsMs = Date.now() - started));
      const waits: number[] = [];
      const settled = () => showsMs !== null && inFlight.n === 0 && Date.now() - inFlight.last > 1000;
      while (!settled() && Date.now() - started < 180_000) {
        const asked = Date.now();
        await page.evaluate(() => 1);
        waits.push(Date.now() - asked);
      }
      await showing;
      return {
        showsMs,
        firstAnswerMs: waits[0],
        longestAnswerMs: Math.max(...waits),
        longestTaskMs: await longestTask(page),
        longestTimerDelayMs: await page.evaluate(() => (window as unknown as { stalled: { ms: number } }).stalled.ms),
      };
    };
    const noteShown = () =>
      page.waitForFunction(() => ((document.querySelector("textarea.dump-body") as HTMLTextAreaElement | null)?.value.length ?? 0) > 1000, null, { timeout: 120_000 });
    const taskShown = () =>
      page.waitForFunction(() => ((document.querySelector(".page-head h1")?.textContent?.length ?? 0) > 100), null, { timeout: 120_000 });

    const results: Record<string, unknown> = {};
    // The two editors as a user opens them by their address, with the texts
    // grown in the replies each shows: the note's, and the task lists, the
    // friends and the entities the task editor takes its task and choices from.
    await growOnly(proxy.child, [`^${apiPath}/notes/\\d+$`]);
    /** Opens an editor by its address; with --cpu its main thread's tasks are traced as well. */
    const openEditor = async (name: string, path: string, shown: () => Promise<unknown>) => {
      if (!cpuSession) return step(name, () => openByAddress(path, shown));
      let opened!: Awaited<ReturnType<typeof openByAddress>>;
      const tasks = await mainThreadTasks(cpuSession, async () => void (opened = await openByAddress(path, shown)));
      return { ...opened, mainThread: tasks };
    };
    results.noteEditorByAddress = await openEditor("opening a note by its address", `/notes/${scannedNote}`, noteShown);
    await growOnly(proxy.child, ["tasks", "tasks/by-date", "friends", "entities"].map((path) => `^${apiPath}/${path}$`));
    results.taskEditorByAddress = await openEditor("opening the task editor by its address", `/tasks/${seeded.tasks[0]}`, taskShown);
    // From here on every reply has its texts grown.
    await growOnly(proxy.child, null);

    if (EDITORS_ONLY) {
      console.log(JSON.stringify({ size: SIZE, fields: FIELDS, ...results }, null, 2));
      return;
    }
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
    stopProxy();
    await bench.close();
  }
}
