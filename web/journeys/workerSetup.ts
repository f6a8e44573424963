// Runs in the worker before each journey file: the file gets a test service of
// its own on a free loopback port, static servers that serve the run's one
// build of the client (and of the fixture pages) pointed at that service, and a folder of its own for the
// browser's profile and other scratch files (TMPDIR, where playwright makes
// them). Files in parallel workers never share a port, state or a folder; a
// file's `resetService()` touches nobody else's service.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeEach, expect, inject } from "vitest";
import { startTestService } from "../service/testing";
import { setJourneyEnv } from "./harness";
import { startStaticServer } from "./staticServer";
import { beginJourney, endJourney, timing } from "./timing";

const build = inject("journeyBuild");
// A worker runs file after file: each file's folder is made in the worker's
// own temporary folder, never in the previous file's (removed by then).
const outerTmp = process.env.TMPDIR;
const dataDir = await mkdtemp(join(tmpdir(), "tolvar-journey-worker-"));
process.env.TMPDIR = dataDir;
// The map's offline world tiles as the C++ build cuts them (scripts/build.sh).
const tiles = process.env.TOLVAR_TILES ?? fileURLToPath(new URL("../../build/tiles", import.meta.url));
// Only the run's own page servers may call the service, as only the app's page may call the user's.
const service = await startTestService({ port: 0, host: "127.0.0.1", allowedOrigins: [], tiles: existsSync(tiles) ? tiles : null });
const rewrite = { from: build.apiPlaceholder, to: service.url };
const app = await startStaticServer({ root: build.appDir, rewrite });
const fixtures = await startStaticServer({ root: build.fixturesDir, rewrite });
service.allowOrigin(new URL(app.url).origin);
service.allowOrigin(new URL(fixtures.url).origin);

setJourneyEnv({
  appUrl: app.url,
  apiUrl: service.url,
  controlUrl: service.controlUrl,
  fixturesUrl: fixtures.url,
  dataDir,
});

if (timing) {
  beforeEach(() => beginJourney());
  afterEach(() => {
    const { testPath, currentTestName } = expect.getState();
    endJourney((testPath ?? "").split("/").pop() ?? "", currentTestName ?? "");
  });
}

// Registered before the file's own hooks, so it runs after them (and after the
// file has closed its browser).
afterAll(async () => {
  await Promise.allSettled([app.close(), fixtures.close(), service.close()]);
  if (outerTmp === undefined) delete process.env.TMPDIR;
  else process.env.TMPDIR = outerTmp;
  await rm(dataDir, { recursive: true, force: true }).catch(() => {});
});
