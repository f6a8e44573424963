// The bench the page measurements run on: the client built into a temporary
// folder for a placeholder service address, a test service, a static server
// that serves the build with the service's real address, and headless
// Chromium. `close()` ends them all and removes the build.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser } from "playwright-core";
import { startTestService, type TestService } from "../service/testing";
import { setJourneyEnv } from "../journeys/harness";
import { startStaticServer } from "../journeys/staticServer";

const PLACEHOLDER = "http://tolvar-measure-api.invalid/api";

export interface Bench {
  /** Where the built client is served. */
  appUrl: string;
  service: TestService;
  browser: Browser;
  close(): Promise<void>;
}

/** Builds the client (unminified with `readable`, for profiles) and starts the bench. */
export async function startBench({ readable = false } = {}): Promise<Bench> {
  const webDir = fileURLToPath(new URL("..", import.meta.url));
  const out = await mkdtemp(join(tmpdir(), "tolvar-measure-"));
  await new Promise<void>((done, fail) => {
    const child = spawn(
      process.execPath,
      [join(webDir, "node_modules/vite/bin/vite.js"), "build", "--logLevel", "error", "--outDir", out, "--emptyOutDir", ...(readable ? ["--minify", "false"] : [])],
      { cwd: webDir, env: { ...process.env, NODE_ENV: "production", TOLVAR_API_BASE_URL: PLACEHOLDER }, stdio: ["ignore", "inherit", "inherit"] },
    );
    child.once("exit", (code) => (code === 0 ? done() : fail(new Error(`vite build exited with ${code}`))));
  });
  const service = await startTestService({ port: 0, host: "127.0.0.1" });
  const app = await startStaticServer({ root: out, rewrite: { from: PLACEHOLDER, to: service.url } });
  setJourneyEnv({ appUrl: app.url, apiUrl: service.url, controlUrl: service.controlUrl, fixturesUrl: "", dataDir: "" });
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  return {
    appUrl: app.url,
    service,
    browser,
    async close() {
      await browser.close();
      await Promise.allSettled([app.close(), service.close()]);
      await rm(out, { recursive: true, force: true });
    },
  };
}
