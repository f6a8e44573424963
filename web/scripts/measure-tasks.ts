// Measures the day view with a long day: how long a done toggle takes to show
// and the longest main-thread task around it, in Debian's Chromium against the
// test service.
//
//   npx tsx scripts/measure-tasks.ts [--counts 1000,10000] [--toggles 5] [--app-dir <built client>] [--profile]
//
// Without --app-dir the client is built into a temporary folder first (the
// same sources and vite.config.ts as `npm run build`). For each count the
// script seeds one user with that many open tasks on the page's today, opens
// "/tasks" and then, several times, ticks the first task of the Open tab done.
// Figures per count:
//   open      — navigation until the Open tab counts every task (ms)
//   answer    — click until the row shows it is busy (ms)
//   toggle    — click until the ticked task has left the Open list and the
//               Done tab counts it, measured after the next frame (ms)
//   reply     — click until the store's reload of the day has arrived (the
//               save and the reload on the test service, ms)
//   render    — toggle − reply: the page's own share of the toggle (ms)
//   longtask  — the longest main-thread task (PerformanceObserver "longtask",
//               so only tasks over 50 ms) from the click to 300 ms after the update
// With --profile, two more toggles per count show where the time goes: the
// renderer main thread's time by trace event and the page's functions by
// their own time (an unminified build, --app-dir, gives readable names).
// A figure, not a verdict: nothing here fails on a slow machine.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { startTestService } from "../service/testing";
import { control, gotoSignedIn, launchBrowser, openPage, registerUser, setJourneyEnv } from "../journeys/harness";
import { startStaticServer } from "../journeys/staticServer";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";
// Tasks per seed request: about 120 bytes each, well under the service's body limit.
const SEED_BATCH = 2000;

const webDir = fileURLToPath(new URL("..", import.meta.url));

function option(name: string): string | undefined {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

function build(outDir: string, apiUrl: string): Promise<void> {
  const vite = join(webDir, "node_modules", "vite", "bin", "vite.js");
  return new Promise((done, fail) => {
    const child = spawn(process.execPath, [vite, "build", "--logLevel", "warn", "--outDir", outDir, "--emptyOutDir"], {
      cwd: webDir,
      env: { ...process.env, NODE_ENV: "production", TOLVAR_API_BASE_URL: apiUrl },
      stdio: ["ignore", "inherit", "inherit"],
    });
    child.once("error", fail);
    child.once("exit", (code) => (code === 0 ? done() : fail(new Error(`vite build exited with ${code}`))));
  });
}

interface ToggleFigures {
  answer: number;
  toggle: number;
  reply: number;
  render: number;
  longtask: number;
}

/** Ticks the first open task done inside the page and times it there. */
function toggleFirst(page: Page, expectedDone: number): Promise<ToggleFigures> {
  return page.evaluate(async (doneCount) => {
    const longtasks: PerformanceEntry[] = [];
    const observer = new PerformanceObserver((list) => longtasks.push(...list.getEntries()));
    observer.observe({ type: "longtask" });
    const doneTab = () => [...document.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent?.startsWith("Done"));
    const check = document.querySelector<HTMLButtonElement>(".card-flush .task-row .check");
    if (!check) throw new Error("no row to tick");
    const title = check.getAttribute("aria-label");
    const started = performance.now();
    let answered = 0;
    const settled = new Promise<number>((resolve) => {
      const look = () => {
        if (!answered && check.getAttribute("aria-disabled") === "true") answered = performance.now();
        const gone = ![...document.querySelectorAll(".card-flush .task-row .check")].some((c) => c.getAttribute("aria-label") === title);
        if (gone && doneTab()?.querySelector(".tab-count")?.textContent === String(doneCount)) {
          mutations.disconnect();
          // After the frame that shows it.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
        }
      };
      const mutations = new MutationObserver(look);
      mutations.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    check.click();
    const ended = await settled;
    await new Promise((resolve) => setTimeout(resolve, 300));
    observer.takeRecords().forEach((entry) => longtasks.push(entry));
    observer.disconnect();
    const inWindow = longtasks.filter((entry) => entry.startTime + entry.duration >= started);
    const replies = (window as unknown as { __dayReplies: number[] }).__dayReplies;
    const reply = Math.max(started, ...replies.filter((at) => at >= started && at <= ended)) - started;
    return {
      answer: (answered || ended) - started,
      toggle: ended - started,
      reply,
      render: ended - started - reply,
      longtask: Math.max(0, ...inWindow.map((entry) => entry.duration)),
    };
  }, expectedDone);
}

/**
 * Two more toggles, one under the V8 profiler and one under the tracer:
 * the main thread's time by trace event, then the functions that took the
 * most time of their own.
 */
async function profileToggle(page: Page, expectedDone: number) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  const figures = await toggleFirst(page, expectedDone);
  const { profile } = (await cdp.send("Profiler.stop")) as { profile: CpuProfile };
  await cdp.detach();
  const self = new Map<string, number>();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const node = byId.get(id);
    if (!node) return;
    const { functionName, url, lineNumber } = node.callFrame;
    const key = `${functionName || "(anonymous)"} ${url.split("/").pop()}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
  });
  console.log(`  profiled toggle: ${fmt(figures.toggle)} ms, longest task ${fmt(figures.longtask)} ms; self time:`);
  const traced = await traceToggle(page, expectedDone + 1);
  console.log("  traced toggle, main thread by event:");
  for (const [name, ms] of traced.slice(0, 15)) console.log(`  ${fmt(ms)} ms  ${name}`);
  for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`  ${fmt(ms)} ms  ${name}`);
}

/** One more toggle under the tracer: the renderer main thread's time by event name. */
async function traceToggle(page: Page, expectedDone: number): Promise<[string, number][]> {
  const cdp = await page.context().newCDPSession(page);
  type TraceEvent = { name: string; ph: string; dur?: number; tid: number; args?: { name?: string } };
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...(value as unknown as TraceEvent[])));
  const done = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
  await cdp.send("Tracing.start", { traceConfig: { includedCategories: ["devtools.timeline", "v8", "blink"] }, transferMode: "ReportEvents" });
  await toggleFirst(page, expectedDone);
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain")?.tid;
  const total = new Map<string, number>();
  for (const e of events) {
    if (e.tid !== main || e.ph !== "X" || !e.dur) continue;
    total.set(e.name, (total.get(e.name) ?? 0) + e.dur / 1000);
  }
  return [...total].sort((a, b) => b[1] - a[1]);
}

interface CpuProfile {
  nodes: { id: number; callFrame: { functionName: string; url: string; lineNumber: number } }[];
  samples: number[];
  timeDeltas: number[];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const fmt = (ms: number) => `${Math.round(ms)}`.padStart(6);

async function main() {
  const counts = (option("counts") ?? "1000,10000").split(",").map(Number);
  const toggles = Number(option("toggles") ?? "5");
  const profile = process.argv.includes("--profile");
  const service = await startTestService({ port: 0, host: "127.0.0.1" });
  const work = await mkdtemp(join(tmpdir(), "tolvar-measure-tasks-"));
  process.env.TMPDIR = work;
  const given = option("app-dir");
  const placeholder = "http://tolvar-measure-api.invalid/api";
  const appDir = given ?? join(work, "app");
  if (!given) await build(appDir, placeholder);
  const app = await startStaticServer({ root: appDir, rewrite: { from: placeholder, to: service.url } });
  setJourneyEnv({ appUrl: app.url, apiUrl: service.url, controlUrl: service.controlUrl, fixturesUrl: "", dataDir: work });
  const browser = await launchBrowser();
  try {
    console.log("tasks   open    answer (median/max)   toggle (median/max)    reply (median/max)   render (median/max) longtask (median/max)   [ms]");
    for (const count of counts) {
      await control("/reset");
      await control("/config", { now: NOW });
      const user = await registerUser({ timezone: "UTC" });
      const tasks = Array.from({ length: count }, (_, i) => ({
        owner: user.user.id,
        title: `Task ${String(i + 1).padStart(5, "0")}`,
        dueDate: TODAY,
        dueTime: `${String(6 + Math.floor(i / 60) % 16).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}`,
        taskTypeId: (i % 10) + 1,
      }));
      // The test service refuses bodies over 1 MiB: seed a long day in parts.
      for (let at = 0; at < tasks.length; at += SEED_BATCH) await control("/seed", { tasks: tasks.slice(at, at + SEED_BATCH) });

      const { context, page } = await openPage(browser);
      // tsx names the functions handed to page.evaluate with a helper the page lacks.
      await context.addInitScript("globalThis.__name = (fn) => fn;");
      // When the body of each reply of the day's list has been read.
      await context.addInitScript(() => {
        const replies: number[] = [];
        (window as unknown as { __dayReplies: number[] }).__dayReplies = replies;
        const text = Response.prototype.text;
        Response.prototype.text = async function (this: Response) {
          const body = await text.call(this);
          if (this.url.includes("/tasks/by-date")) replies.push(performance.now());
          return body;
        };
      });
      await page.clock.setFixedTime(new Date(NOW));
      const t0 = Date.now();
      await gotoSignedIn(page, user, "/tasks");
      await page.locator('[role="tab"]', { hasText: new RegExp(`^Open${count}$`) }).waitFor({ timeout: 120_000 });
      await page.locator(".card-flush .task-row").first().waitFor();
      const opened = Date.now() - t0;

      const runs: ToggleFigures[] = [];
      for (let i = 1; i <= toggles; i += 1) {
        runs.push(await toggleFirst(page, i));
        await page.waitForTimeout(200);
      }
      if (profile) await profileToggle(page, toggles + 1);
      const pick = (key: keyof ToggleFigures) => runs.map((run) => run[key]);
      const pair = (key: keyof ToggleFigures) => `${fmt(median(pick(key)))} /${fmt(Math.max(...pick(key)))}`;
      const keys: (keyof ToggleFigures)[] = ["answer", "toggle", "reply", "render", "longtask"];
      console.log(`${String(count).padStart(5)} ${fmt(opened)}   ${keys.map(pair).join("       ")}`);
      await context.close();
    }
  } finally {
    await browser.close();
    await Promise.allSettled([app.close(), service.close()]);
    await rm(work, { recursive: true, force: true });
  }
}

await main();
