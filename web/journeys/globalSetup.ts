// Starts what every journey needs, once per run: the fake service on a free
// loopback port, a static server for the map's tiles, a build of the client
// whose API base URL and tile address point at them, the journey fixtures
// build, and a static server for each build.
//
// The API base URL is compiled into the client, so the journeys build their
// own copy (same sources and vite.config.ts as `npm run build`, output in a
// fresh temporary directory). The repository's dist/ is never touched, and
// two runs at once never share a port or a build.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { startFakeService } from "../fake-service/server";
import { startStaticServer } from "./staticServer";
import type { JourneyEnv } from "./env";

const webDir = fileURLToPath(new URL("..", import.meta.url));
const viteBin = join(webDir, "node_modules", "vite", "bin", "vite.js");

function viteBuild(args: string[], env: Record<string, string>): Promise<void> {
  return new Promise((done, fail) => {
    const child = spawn(process.execPath, [viteBin, "build", "--logLevel", "warn", ...args], {
      cwd: webDir,
      env: { ...process.env, NODE_ENV: "production", ...env },
      stdio: ["ignore", "inherit", "inherit"],
    });
    child.once("error", fail);
    child.once("exit", (code) => (code === 0 ? done() : fail(new Error(`vite build ${args.join(" ")} exited with ${code}`))));
  });
}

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

export default async function setup(project: TestProject) {
  const work = await mkdtemp(join(tmpdir(), "tolvar-journeys-"));
  const service = await startFakeService({ port: 0, host: "127.0.0.1" });
  const cleanups: (() => Promise<void>)[] = [() => service.close(), () => rm(work, { recursive: true, force: true })];
  try {
    const appDir = join(work, "app");
    const fixturesDir = join(work, "fixtures");
    // The map's satellite tiles: one small picture of our own for every tile.
    const tiles = await startStaticServer({ root: fileURLToPath(new URL("fixtures/tiles", import.meta.url)) });
    cleanups.unshift(() => tiles.close());
    const tileUrl = `${tiles.url}/tile.png?z={z}&x={x}&y={y}`;
    await Promise.all([
      viteBuild(["--outDir", appDir, "--emptyOutDir"], {
        TOLVAR_API_BASE_URL: service.url,
        TOLVAR_TILE_URL: tileUrl,
        ...identityForJourneys,
      }),
      // Fixture pages that call the service (dictation) reach this fake service.
      viteBuild(["--config", "journeys/fixtures/vite.config.ts", "--outDir", fixturesDir, "--emptyOutDir"], {
        TOLVAR_API_BASE_URL: service.url,
      }),
    ]);
    const app = await startStaticServer({ root: appDir });
    cleanups.unshift(() => app.close());
    const fixtures = await startStaticServer({ root: fixturesDir });
    cleanups.unshift(() => fixtures.close());

    const env: JourneyEnv = {
      appUrl: app.url,
      apiUrl: service.url,
      controlUrl: service.controlUrl,
      fixturesUrl: fixtures.url,
    };
    project.provide("journey", env);
  } catch (error) {
    for (const cleanup of cleanups) await cleanup().catch(() => {});
    throw error;
  }

  return async () => {
    for (const cleanup of cleanups) await cleanup().catch(() => {});
  };
}
