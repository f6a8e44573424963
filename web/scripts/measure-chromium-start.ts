// The Chromium side of scripts/measure-startup.py: the built client (dist/) in
// Chromium's app mode (`--app=`, a window of its own without the browser's
// bars, on the caller's X display, drawn in software) against a test service
// of its own, started signed in as the program is. Commands on standard
// input, one a line, each answered with one line of JSON on standard output:
//
//   ready                 (printed once, when the service and the files are up)
//   start <profile dir>   signs a fresh profile in (a start of its own, not
//                         measured), then starts Chromium on it and waits for
//                         home → {"pid", "loaded", "paint", "home"}: the
//                         browser's process id and, as epoch ms, the page's
//                         load end, first contentful paint and the arrival of
//                         the last of the start's service replies
//   visit                 every screen through the sidebar, once → {"times"}
//   stop                  ends Chromium → {}
//   quit
//
//   npx tsx scripts/measure-chromium-start.ts [--dist <built client>] [--api <the API base URL it was built with; else what its client-api says>]
import { spawn, type ChildProcess } from "node:child_process";
import { readFile } from "node:fs/promises";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { startTestService } from "../service/testing";
import { registerUser, setJourneyEnv, signInAgain, signedInStorage } from "../journeys/harness";
import { startStaticServer } from "../journeys/staticServer";
import { builtClientApi } from "../build-tools/clientApi";

function option(name: string): string | undefined {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

const dist = option("dist") ?? fileURLToPath(new URL("../../dist", import.meta.url));
const builtApi = option("api") ?? builtClientApi(dist);
const switchSource = await readFile(fileURLToPath(new URL("../../scripts/measure/switch-screens.js", import.meta.url)), "utf8");

const service = await startTestService({ port: 0, host: "127.0.0.1" });
const app = await startStaticServer({ root: dist, rewrite: { from: builtApi, to: service.url } });
setJourneyEnv({ appUrl: app.url, apiUrl: service.url, controlUrl: service.controlUrl, fixturesUrl: "", dataDir: "" });
const user = await registerUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" });

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

interface Running {
  process: ChildProcess;
  browser: Browser;
  page: Page;
}

/** Chromium in app mode on `path`, with a debugging port the measurement reads the page through. */
async function launch(profile: string, path: string): Promise<Running> {
  const port = await freePort();
  const child = spawn(
    "/usr/bin/chromium",
    [
      `--app=${app.url}${path}`,
      `--user-data-dir=${profile}`,
      `--remote-debugging-port=${port}`,
      "--window-size=1280,820",
      "--no-first-run",
      "--no-default-browser-check",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-sync",
      "--disable-component-update",
      "--password-store=basic",
    ],
    { stdio: "ignore" },
  );
  let browser: Browser | undefined;
  for (let tries = 0; !browser; tries += 1) {
    try {
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    } catch (error) {
      if (tries > 300) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  let page: Page | undefined;
  for (let tries = 0; !page; tries += 1) {
    page = browser.contexts().flatMap((context) => context.pages()).find((p) => p.url().startsWith(app.url));
    if (!page) {
      if (tries > 300) throw new Error("no app window");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  return { process: child, browser, page };
}

async function close(running: Running): Promise<void> {
  const ended = new Promise((resolve) => running.process.once("exit", resolve));
  // Closed through the browser itself, so that the profile (its storage) is written.
  await running.browser.close().catch(() => undefined);
  const cdp = running.process.exitCode === null;
  if (cdp) await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 10_000))]);
  if (running.process.exitCode === null) running.process.kill("SIGTERM");
}

const HOME_READY = `(() => {
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  const settled = document.title === "Home · Tolvar AI" && !document.querySelector("#content [aria-busy=true], #content .skeleton");
  if (!settled || !paint || performance.timing.loadEventEnd === 0) return null;
  const replies = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/"));
  const last = Math.max(...replies.map((e) => e.responseEnd));
  return { loaded: performance.timing.loadEventEnd, paint: performance.timeOrigin + paint.startTime, home: performance.timeOrigin + last };
})()`;

let running: Running | undefined;
console.log(JSON.stringify("ready"));
try {
  for await (const line of createInterface({ input: process.stdin })) {
    const [command, ...args] = line.trim().split(/\s+/);
    if (command === "start") {
      const profile = args[0];
      // A start of its own signs the profile in and is closed, so the measured
      // start finds a signed-in device as the program's does.
      const seeding = await launch(profile, "/welcome");
      await seeding.page.waitForLoadState("load");
      await seeding.page.evaluate((entries: Record<string, string>) => {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, signedInStorage(await signInAgain(user)));
      await close(seeding);

      running = await launch(profile, "/");
      let figures = null;
      for (let tries = 0; !figures; tries += 1) {
        if (tries > 600) throw new Error(`home did not show (at ${running.page.url()})`);
        figures = await running.page.evaluate(HOME_READY).catch(() => null);
        if (!figures) await new Promise((resolve) => setTimeout(resolve, 100));
      }
      console.log(JSON.stringify({ pid: running.process.pid, ...figures }));
    } else if (command === "visit" && running) {
      const times = await running.page.evaluate(`(${switchSource})(8, 0)`);
      console.log(JSON.stringify({ times }));
    } else if (command === "stop" && running) {
      await close(running);
      running = undefined;
      console.log(JSON.stringify({}));
    } else if (command === "quit") {
      break;
    }
  }
} finally {
  if (running) await close(running);
  await Promise.allSettled([app.close(), service.close()]);
}
