// Opening and typing in a note of 1 MB, in headless Chromium against a test
// service: how long the note takes to open (from the press on its card to its
// text in the box), and the page's own work per key (the main thread's task
// time while typing, divided by the keys), with and without the autosave's
// pause. A measurement, not a test: it prints figures and asserts nothing.
// The note is one paragraph unless --newlines (then a line of 56 characters
// each); --rounds runs the typing that many times and gives the medians;
// --profile and --trace print where the page's time per key goes (the build
// is then not minified, so the functions keep their names).
//
//   npx tsx scripts/measure-big-note.ts [--keys 40] [--size 1000000] [--rounds 3] [--newlines] [--profile] [--trace]
import { blockedHosts, control, registerUser, signedInStorage } from "../journeys/harness";
import { startBench } from "./measureBench";
import { profileScript, traceMainThread } from "./pageProfile";

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}
const KEYS = option("keys", 40);
const SIZE = option("size", 1_000_000);
const ROUNDS = option("rounds", 3);
const NEWLINES = process.argv.includes("--newlines");
const PROFILE = process.argv.includes("--profile");
const TRACE = process.argv.includes("--trace");

const bench = await startBench({ readable: PROFILE || TRACE });
const { browser } = bench;
try {
  const user = await registerUser({ timezone: "UTC" });
  const line = `A line of a long note, written over many days of work.${NEWLINES ? "\n" : " "}`;
  const body = line.repeat(Math.ceil(SIZE / line.length)).slice(0, SIZE);
  const seeded = (await control("/seed", { notes: [{ owner: user.user.id, title: "Big", body }] })) as { notes: number[] };
  const id = seeded.notes[0];

  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.route((url) => blockedHosts.some((host) => host.test(url.hostname)), (route) => route.abort());
  await context.addInitScript((entries: Record<string, string>) => {
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }
  }, signedInStorage(user));
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const NAMES = ["TaskDuration", "ScriptDuration", "LayoutDuration", "RecalcStyleDuration"] as const;
  const metricsNow = async () => {
    const { metrics } = (await cdp.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
    return Object.fromEntries(NAMES.map((name) => [name, metrics.find((m) => m.name === name)?.value ?? 0]));
  };

  await page.goto(`${bench.appUrl}/notes`);
  const card = page.locator(`a.dump-card[href="/notes/${id}"]`);
  await card.waitFor({ timeout: 60_000 });
  const opening: number[] = [];
  for (let i = 0; i < 3; i += 1) {
    const started = Date.now();
    await card.click();
    await page.waitForFunction((size) => (document.querySelector("textarea.dump-body") as HTMLTextAreaElement | null)?.value.length === size, SIZE, { timeout: 60_000 });
    opening.push(Date.now() - started);
    if (i < 2) {
      await page.goBack();
      await card.waitFor();
    }
  }

  const box = page.locator("textarea.dump-body");
  await box.focus();
  await box.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(el.value.length, el.value.length));
  const typing = async (pauseMs: number) => {
    const before = await metricsNow();
    const started = Date.now();
    for (let i = 0; i < KEYS; i += 1) await page.keyboard.press(i % 2 === 0 ? "x" : "Backspace", { delay: 0 }).then(() => page.waitForTimeout(pauseMs));
    const wall = Date.now() - started - KEYS * pauseMs;
    const after = await metricsNow();
    const perKey = (name: (typeof NAMES)[number]) => Math.round(((after[name] - before[name]) * 1000 * 10) / KEYS) / 10;
    return {
      taskPerKeyMs: perKey("TaskDuration"),
      scriptPerKeyMs: perKey("ScriptDuration"),
      layoutAndStylePerKeyMs: Math.round((perKey("LayoutDuration") + perKey("RecalcStyleDuration")) * 10) / 10,
      wallPerKeyMs: wall / KEYS,
    };
  };
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  type Figures = Awaited<ReturnType<typeof typing>>;
  const medians = (runs: Figures[]) =>
    Object.fromEntries(Object.keys(runs[0]).map((name) => [name, median(runs.map((run) => run[name as keyof Figures]))])) as Figures;
  if (PROFILE || TRACE) {
    const tenKeys = async () => {
      for (let i = 0; i < 10; i += 1) await page.keyboard.press(i % 2 === 0 ? "x" : "Backspace", { delay: 0 });
      await page.waitForTimeout(500);
    };
    if (PROFILE) console.log(await profileScript(cdp, tenKeys, 10, "key"));
    if (TRACE) console.log(await traceMainThread(cdp, tenKeys, 10, "key"));
  }
  const fastRuns: Figures[] = [];
  const pacedRuns: Figures[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    fastRuns.push(await typing(0));
    pacedRuns.push(await typing(120));
  }
  console.log(
    JSON.stringify(
      { size: SIZE, keys: KEYS, rounds: ROUNDS, newlines: NEWLINES, openingMs: opening, openingMedianMs: median(opening), fast: medians(fastRuns), paced: medians(pacedRuns) },
      null,
      2,
    ),
  );
} finally {
  await bench.close();
}
