// The Chromium side of scripts/measure-interaction.py: the built client (dist/)
// in a Chromium window (on the caller's X display, software rendering) against
// a test service of its own, signed in, switching screens on request. It reads
// commands on standard input, one a line, and answers each with one line of
// JSON on standard output:
//
//   ready                    (printed once, when the page is signed in on "/")
//   switch <count> <first>   → {"times": [ms, …]}  (scripts/measure/switch-screens.js)
//   heap                     → {"heapMiB": n}     (the page's JS heap after a full GC)
//   quit
//
//   npx tsx scripts/measure-switch.ts [--dist <built client>] [--api <the API base URL it was built with; else what its client-api says>]
import { readFile } from "node:fs/promises";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startTestService } from "../service/testing";
import { blockedHosts, registerUser, setJourneyEnv, signedInStorage } from "../journeys/harness";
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
// A window on the display, drawn in software as the program's is there.
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: false,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-sync",
    "--disable-component-update", "--disable-renderer-backgrounding", "--disable-background-timer-throttling"],
});
try {
  const user = await registerUser({ timezone: "UTC" });
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.route((url) => blockedHosts.some((host) => host.test(url.hostname)), (route) => route.abort());
  await context.addInitScript((entries: Record<string, string>) => {
    if (location.pathname === "/" && !sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }
  }, signedInStorage(user));
  const page = await context.newPage();
  await page.goto(`${app.url}/`);
  await page.locator(".sidebar a.nav-link").first().waitFor({ timeout: 60_000 });
  const cdp = await context.newCDPSession(page);
  console.log(JSON.stringify("ready"));
  for await (const line of createInterface({ input: process.stdin })) {
    const [command, ...args] = line.trim().split(/\s+/);
    if (command === "switch") {
      const times = await page.evaluate(`(${switchSource})(${Number(args[0])}, ${Number(args[1] ?? 0)})`);
      console.log(JSON.stringify({ times }));
    } else if (command === "heap") {
      await cdp.send("HeapProfiler.collectGarbage");
      const { usedSize } = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
      console.log(JSON.stringify({ heapMiB: usedSize / 1048576 }));
    } else if (command === "quit") {
      break;
    }
  }
} finally {
  await browser.close();
  await Promise.allSettled([app.close(), service.close()]);
}
