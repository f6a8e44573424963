// Builds and starts, once per run, what every journey worker shares: a static
// server for the map's tiles, one build of the client whose tile address
// points at it, and the journey fixtures build.
//
// The API base URL is compiled into the client, so the journeys build their
// own copy (same sources and vite.config.ts as `npm run build`, output in a
// fresh temporary directory) with a placeholder for it. Each worker then starts
// its own test service and serves this build with the placeholder replaced by
// that service's address (`workerSetup.ts`): one build, any number of workers.
// The repository's dist/ is never touched, and two runs at once never share a
// port or a build.
import { mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { viteBuild } from "../tests/support/viteBuild";
import { startStaticServer } from "./staticServer";
import type { JourneyBuild } from "./env";

// Google and Apple sign-in: placeholder identity settings (the SDK needs some
// to start) and the switch that lets a journey's page script stand in for the
// provider's pop-up (see auth.test.ts). Only this build turns it on.
const identityForJourneys: Record<string, string> = {
  TOLVAR_IDENTITY_TEST_HOOK: "1",
  TOLVAR_FIREBASE_API_KEY: "journey-api-key",
  TOLVAR_FIREBASE_AUTH_DOMAIN: "identity.journeys.invalid",
  TOLVAR_FIREBASE_PROJECT_ID: "tolvar-journeys",
  TOLVAR_FIREBASE_STORAGE_BUCKET: "tolvar-journeys.invalid",
  TOLVAR_FIREBASE_MESSAGING_SENDER_ID: "0",
  TOLVAR_FIREBASE_APP_ID: "1:0:web:journeys",
};

/**
 * The API base URL the shared build is made with. A reserved name that never
 * resolves: a page served without the rewrite fails its calls at once.
 */
const API_PLACEHOLDER = "http://tolvar-journey-api.invalid/api";

/** Fails the run early when the build does not carry the placeholder where the workers will look for it. */
async function checkPlaceholder(appDir: string): Promise<void> {
  const assets = join(appDir, "assets");
  for (const name of await readdir(assets)) {
    if (name.endsWith(".js") && (await readFile(join(assets, name), "utf8")).includes(API_PLACEHOLDER)) return;
  }
  throw new Error(`the journey build of the client does not hold the API placeholder ${API_PLACEHOLDER}`);
}

export default async function setup(project: TestProject) {
  const work = await mkdtemp(join(tmpdir(), "tolvar-journeys-"));
  // The workers' browsers may still be ending (and their profiles emptying) as the run ends: try again a moment later.
  const cleanups: (() => Promise<void>)[] = [() => rm(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })];
  try {
    const appDir = join(work, "app");
    const fixturesDir = join(work, "fixtures");
    // The map's satellite tiles: one small picture of our own for every tile.
    const tiles = await startStaticServer({ root: fileURLToPath(new URL("fixtures/tiles", import.meta.url)) });
    cleanups.unshift(() => tiles.close());
    const tileUrl = `${tiles.url}/tile.png?z={z}&x={x}&y={y}`;
    await Promise.all([
      viteBuild(["--outDir", appDir, "--emptyOutDir"], {
        TOLVAR_API_BASE_URL: API_PLACEHOLDER,
        TOLVAR_TILE_URL: tileUrl,
        ...identityForJourneys,
      }),
      // Fixture pages that call the service (dictation) reach each worker's
      // own test service through the same placeholder.
      viteBuild(["--config", "journeys/fixtures/vite.config.ts", "--outDir", fixturesDir, "--emptyOutDir"], {
        TOLVAR_API_BASE_URL: API_PLACEHOLDER,
      }),
    ]);
    await checkPlaceholder(appDir);

    const scratchDir = join(work, "scratch");
    await mkdir(scratchDir);
    const build: JourneyBuild = { appDir, apiPlaceholder: API_PLACEHOLDER, fixturesDir, scratchDir };
    project.provide("journeyBuild", build);
  } catch (error) {
    for (const cleanup of cleanups) await cleanup().catch(() => {});
    throw error;
  }

  return async () => {
    for (const cleanup of cleanups) await cleanup().catch(() => {});
  };
}
